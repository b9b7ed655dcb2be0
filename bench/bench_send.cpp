// (a) VRSQLink_Send of a 1 MiB message (265 fragments) onto the embedded
// queue manager, beside bare DQMX_Puts of the same fragments built
// beforehand (goal: ratio at most 1.3), and beside a memcpy of the bytes.
#include <cstring>
#include <vector>

#include "bare_middleware.h"
#include "connection_handle.h"
#include "dqmxapi.h"
#include "dqmxapi_testing.h"
#include "ratio.h"
#include "vrsqlink.h"
#include "vrsqwire/dqmx_records.h"
#include "vrsqwire/fragments.h"
#include "vrsqwire/msg_header.h"

namespace {

constexpr int32_t kPort = 14200;
constexpr int kBody = 1 << 20;
constexpr int kReps = 4;
constexpr int kIterations = 10;  // every send stays queued: 2 x 40 MiB in all

// Holds the same message in two forms: whole, for Send to cut and put through the library, and
// already cut, for BarePuts. Both put to the same queue.
struct Setup {
    vrsq::ConnectionHandle h;
    std::vector<char> message;
    std::vector<std::vector<char>> fragments;
    char id[DQMX_ID_LEN] = {};

    Setup() {
        dqmx_testing::SetCallLogging(false);
        // The answer queue is just named, not opened, since nothing here receives.
        vrsq::CopyTextField(h.Servers[0].AnswerQName, "BENCH.ANSWER");
        h.RequestConn = bench::Connect(kPort);
        h.RequestQueue = bench::Open(h.RequestConn, "BENCH.REQUEST");
        h.AnswerConn = h.RequestConn;
        h.ConnectionMode = 1;

        message.assign(vrsqwire::kHeaderSize + kBody, 'm');
        vrsqwire::MsgHeader header;
        memset(&header, 0, sizeof header);
        strcpy(header.FuncID, "BENCH");
        // This has to follow the fill above, which would otherwise overwrite the header with 'm'.
        // The same header struct then goes to CutFragment.
        vrsqwire::BuildHeader(message.data(), header);
        vrsqwire::FragmentCursor cursor =
            vrsqwire::StartFragments(static_cast<int>(message.size()));
        while (!cursor.done) {
            std::vector<char> f(vrsqwire::kFragmentSizeMax);
            f.resize(static_cast<size_t>(
                vrsqwire::CutFragment(cursor, header, message.data(), f.data())));
            fragments.push_back(std::move(f));
        }
    }

    // Puts one message's fragments in order under a single message id. The descriptor lives
    // outside the loop so that the id made for the first fragment is still in it for the rest.
    void BarePuts() {
        vrsqwire::PutMsgOpts pmo = vrsqwire::MakePutMsgOpts();
        vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();
        for (size_t n = 0; n < fragments.size(); ++n) {
            // The first put asks for a new id, with the id field cleared beforehand. Later puts
            // pass 0 and so keep that id; asking again would give each fragment a different one.
            vrsqwire::WriteInt32(pmo.bytes, DQMX_PMO_OPTIONS, n == 0 ? DQMX_PMO_NEW_MSG_ID : 0);
            if (n == 0)
                memset(md.bytes + DQMX_MD_MSG_ID, 0, DQMX_ID_LEN);
            int32_t completion = 0, reason = 0;
            DQMX_Put(h.RequestConn, h.RequestQueue, md.bytes, pmo.bytes,
                     static_cast<int32_t>(fragments[n].size()), fragments[n].data(), &completion,
                     &reason);
        }
    }

    void Send() { VRSQLink_Send(&h, message.data(), static_cast<int>(message.size()), id); }
};

void BM_SendVsBarePuts(benchmark::State &state) {
    {
        Setup s;
        state.counters["fragments"] = static_cast<double>(s.fragments.size());
        bench::CompareWithLimit(
            state, kReps, 1.3, [&] { s.Send(); }, [&] { s.BarePuts(); });
    }
    // Nothing takes the sent messages off the queue, so the reset keeps them from weighing on the
    // next benchmark. Setup is already destroyed at this point.
    dqmx_testing::ResetQueueManagers();
}
BENCHMARK(BM_SendVsBarePuts)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_SendVsMemcpy(benchmark::State &state) {
    {
        // With memcpy as the other side, just the library's 4 x 10 = 40 sends pile up on the
        // queue, half of what the benchmark above leaves.
        Setup s;
        std::vector<char> copy(s.message.size());
        bench::CompareWithLimit(
            state, kReps, bench::kNoGoal, [&] { s.Send(); },
            [&] { bench::CopyBytes(copy.data(), s.message.data(), s.message.size()); });
    }
    dqmx_testing::ResetQueueManagers();
}
BENCHMARK(BM_SendVsMemcpy)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
