// (b) Receiving a 1 MiB answer already on the queue, 265 fragments as the
// platform sends them (258 packets), with VRSQLink_Recv, beside bare
// DQMX_Gets of the same fragments plus the one log append per receive
// (goal: ratio at most 1.3), and beside a memcpy of the bytes.
#include <cstring>
#include <vector>

#include "bare_middleware.h"
#include "client_log.h"
#include "connection_handle.h"
#include "dqmxapi.h"
#include "dqmxapi_testing.h"
#include "ratio.h"
#include "vrsqlink.h"
#include "vrsqwire/dqmx_records.h"
#include "vrsqwire/fragments.h"
#include "vrsqwire/msg_header.h"

namespace {

constexpr int32_t kPort = 14201;
constexpr int kBody = 1 << 20;
constexpr int kReps = 2;
constexpr int kIterations = 10;
// The 24 characters give the puts and gets below the DQMX_ID_LEN bytes they copy out of this
// array.
const char kId[] = "BENCH-ANSWER-ID-00000001";

// Queues the given number of whole answers before any timing starts, then offers two ways to take
// one answer off again. Receive and BareGets draw on the same stock, so the count passed in has to
// cover every call of both.
struct Setup {
    vrsq::ConnectionHandle h;
    std::vector<std::vector<char>> fragments;
    std::vector<char> buffer = std::vector<char>(40000);
    std::vector<char> raw = std::vector<char>(bench::kMaxMessage);
    int packets = 0;

    explicit Setup(int answers) {
        dqmx_testing::SetCallLogging(false);
        h.AnswerConn = bench::Connect(kPort);
        h.AnswerQueue = bench::Open(h.AnswerConn, "BENCH.ANSWER");
        h.RequestConn = h.AnswerConn;
        h.ConnectionMode = 1;
        h.Timeout = 0;

        std::vector<char> message(vrsqwire::kHeaderSize + kBody, 'a');
        vrsqwire::MsgHeader header;
        memset(&header, 0, sizeof header);
        vrsqwire::FragmentCursor cursor =
            vrsqwire::StartFragments(static_cast<int>(message.size()));
        while (!cursor.done) {
            std::vector<char> f(vrsqwire::kFragmentSizeMax);
            // CutFragment returns the bytes it wrote, so the buffer starts at the largest fragment
            // size and shrinks to the length that is put.
            f.resize(static_cast<size_t>(
                vrsqwire::CutFragment(cursor, header, message.data(), f.data())));
            // The flag bits are set on one fragment per packet, so this counts packets rather than
            // fragments. Receive needs that number because one VRSQLink_Recv call delivers one
            // packet.
            packets += (header.PacketFlag & vrsqwire::kFlagBits) != 0;
            fragments.push_back(std::move(f));
        }
        vrsqwire::PutMsgOpts pmo = vrsqwire::MakePutMsgOpts();
        vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();
        // All fragments of all answers go out under this one message id, which both ways of
        // receiving ask for.
        memcpy(md.bytes + DQMX_MD_MSG_ID, kId, DQMX_ID_LEN);
        int32_t completion = 0, reason = 0;
        for (int a = 0; a < answers; ++a) {
            for (const auto &f : fragments) {
                DQMX_Put(h.AnswerConn, h.AnswerQueue, md.bytes, pmo.bytes,
                         static_cast<int32_t>(f.size()), f.data(), &completion, &reason);
            }
        }
    }

    void Receive() {
        for (int p = 0; p < packets; ++p) {
            int length = 0;
            VRSQLink_Recv(&h, buffer.data(), static_cast<int>(buffer.size()), &length,
                          const_cast<char *>(kId));
        }
    }

    // Takes one answer off the queue, a fragment per get.
    void BareGets() {
        vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();
        memcpy(md.bytes + DQMX_MD_MSG_ID, kId, DQMX_ID_LEN);
        vrsqwire::GetMsgOpts gmo = vrsqwire::MakeGetMsgOpts();
        vrsqwire::WriteInt32(gmo.bytes, DQMX_GMO_MATCH, DQMX_MATCH_MSG_ID);
        // Counts packets, not fragments, because Receive makes one library call per packet: 258
        // appends beside 265 gets.
        for (int p = 0; p < packets; ++p)
            vrsq::AppendClientLog("GetMsgOpts.WaitInterval=%d\n", 0);
        for (size_t n = 0; n < fragments.size(); ++n) {
            int32_t length = 0, completion = 0, reason = 0;
            DQMX_Get(h.AnswerConn, h.AnswerQueue, md.bytes, gmo.bytes, bench::kMaxMessage,
                     raw.data(), &length, &completion, &reason);
        }
    }
};

void BM_RecvVsBareGets(benchmark::State &state) {
    {
        // Each side takes kReps answers per iteration, 2 x 10 = 20, so both sides together need 40
        // queued.
        Setup s(2 * kReps * kIterations);
        state.counters["fragments"] = static_cast<double>(s.fragments.size());
        state.counters["packets"] = s.packets;
        bench::CompareWithLimit(
            state, kReps, 1.3, [&] { s.Receive(); }, [&] { s.BareGets(); });
    }
    // The inner block has ended by now, so the handle is gone before the queue managers under it
    // are reset.
    dqmx_testing::ResetQueueManagers();
}
// The iteration count is fixed because the stock of answers is: a count chosen by the benchmark
// library could run the queue dry.
BENCHMARK(BM_RecvVsBareGets)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_RecvVsMemcpy(benchmark::State &state) {
    {
        // The memcpy side takes nothing off the queue, so 20 answers are enough here.
        Setup s(kReps * kIterations);
        std::vector<char> from(vrsqwire::kHeaderSize + kBody, 'a'), to(from.size());
        bench::CompareWithLimit(
            state, kReps, bench::kNoGoal, [&] { s.Receive(); },
            [&] { bench::CopyBytes(to.data(), from.data(), from.size()); });
    }
    dqmx_testing::ResetQueueManagers();
}
BENCHMARK(BM_RecvVsMemcpy)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
