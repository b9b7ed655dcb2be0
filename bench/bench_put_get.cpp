// With the middleware's call log off: VRSQLink_Send of a 1 MiB message onto
// the embedded queue manager beside a memcpy of the same bytes (goal: ratio
// at most 4; the message is read once to cut it, once to sum it, once to
// copy it into the queue), and a bare put and get of a 4 KiB message beside
// a memcpy of 4 KiB (no goal: reported).
#include <cstring>
#include <vector>

#include "bare_middleware.h"
#include "connection_handle.h"
#include "dqmxapi.h"
#include "dqmxapi_testing.h"
#include "ratio.h"
#include "vrsqlink.h"
#include "vrsqwire/dqmx_records.h"
#include "vrsqwire/msg_header.h"

namespace {

constexpr int32_t kPort = 14230;

void BM_Send1MiBVsMemcpy(benchmark::State &state) {
    constexpr int kBody = 1 << 20;
    {
        dqmx_testing::SetCallLogging(false);
        vrsq::ConnectionHandle h;
        vrsq::CopyTextField(h.Servers[0].AnswerQName, "BENCH.ANSWER");
        h.RequestConn = bench::Connect(kPort);
        h.RequestQueue = bench::Open(h.RequestConn, "BENCH.REQUEST");
        h.AnswerConn = h.RequestConn;
        h.ConnectionMode = 1;

        std::vector<char> message(vrsqwire::kHeaderSize + kBody, 'm');
        vrsqwire::MsgHeader header;
        memset(&header, 0, sizeof header);
        strcpy(header.FuncID, "BENCH");
        vrsqwire::BuildHeader(message.data(), header);
        std::vector<char> copy(message.size());
        char id[VRSQLINK_MSG_ID_SIZE];
        // The platform's side takes each message off the queue, untimed.
        std::vector<char> taken(bench::kMaxMessage);
        auto drain = [&] {
            for (;;) {
                vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();
                vrsqwire::GetMsgOpts gmo = vrsqwire::MakeGetMsgOpts();
                vrsqwire::WriteInt32(gmo.bytes, DQMX_GMO_WAIT_INTERVAL, 0);
                int32_t length = 0, completion = 0, reason = 0;
                DQMX_Get(h.RequestConn, h.RequestQueue, md.bytes, gmo.bytes, bench::kMaxMessage,
                         taken.data(), &length, &completion, &reason);
                if (completion != DQMX_CC_OK)
                    return;
            }
        };
        bench::CompareWithLimitBetween(
            state, 4, 4.0,
            [&] { VRSQLink_Send(&h, message.data(), static_cast<int>(message.size()), id); },
            [&] { bench::CopyBytes(copy.data(), message.data(), message.size()); }, drain);
    }
    dqmx_testing::ResetQueueManagers();
}
BENCHMARK(BM_Send1MiBVsMemcpy)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_PutGet4KiBVsMemcpy(benchmark::State &state) {
    constexpr int kSize = 4096;
    {
        dqmx_testing::SetCallLogging(false);
        int32_t conn = bench::Connect(kPort);
        int32_t queue = bench::Open(conn, "BENCH.PUTGET");
        std::vector<char> message(kSize, 'p'), buffer(kSize), copy(kSize);
        vrsqwire::PutMsgOpts pmo = vrsqwire::MakePutMsgOpts();
        vrsqwire::GetMsgOpts gmo = vrsqwire::MakeGetMsgOpts();
        vrsqwire::WriteInt32(gmo.bytes, DQMX_GMO_WAIT_INTERVAL, 0);
        bench::CompareWithLimit(
            state, 1000, bench::kNoGoal,
            [&] {
                vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();
                int32_t length = 0, completion = 0, reason = 0;
                DQMX_Put(conn, queue, md.bytes, pmo.bytes, kSize, message.data(), &completion,
                         &reason);
                DQMX_Get(conn, queue, md.bytes, gmo.bytes, kSize, buffer.data(), &length,
                         &completion, &reason);
            },
            [&] { bench::CopyBytes(copy.data(), message.data(), kSize); });
        bench::Disconnect(conn);
    }
    dqmx_testing::ResetQueueManagers();
}
BENCHMARK(BM_PutGet4KiBVsMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
