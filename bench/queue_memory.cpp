// The memory of a process that puts and gets 200 000 messages of 4 KiB on
// the embedded queue manager, with the middleware's settings as they are by
// default: its resident size before and after, and the growth beside the
// goal (flat: under 16 MiB, whatever the count). Not a test: run by
// `make bench`. Arguments: the count, and "log-on" or "log-off" to set the
// call log of the testing hooks instead of leaving its default.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bare_middleware.h"
#include "dqmxapi.h"
#include "dqmxapi_testing.h"
#include "goal_report.h"
#include "vrsqwire/dqmx_records.h"

namespace {

constexpr int32_t kPort = 14231;
constexpr int kSize = 4096;
constexpr double kGoalMiB = 16;

double ResidentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

void PutAndGet(int32_t conn, int32_t queue, int count) {
    std::vector<char> message(kSize, 'p'), buffer(kSize);
    vrsqwire::PutMsgOpts pmo = vrsqwire::MakePutMsgOpts();
    vrsqwire::GetMsgOpts gmo = vrsqwire::MakeGetMsgOpts();
    vrsqwire::WriteInt32(gmo.bytes, DQMX_GMO_WAIT_INTERVAL, 0);
    for (int i = 0; i < count; ++i) {
        vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();
        int32_t length = 0, completion = 0, reason = 0;
        DQMX_Put(conn, queue, md.bytes, pmo.bytes, kSize, message.data(), &completion, &reason);
        DQMX_Get(conn, queue, md.bytes, gmo.bytes, kSize, buffer.data(), &length, &completion,
                 &reason);
    }
}

}  // namespace

int main(int argc, char **argv) {
    const int count = argc > 1 ? std::stoi(argv[1]) : 200000;
    const std::string log = argc > 2 ? argv[2] : "default";
    if (log == "log-on" || log == "log-off")
        dqmx_testing::SetCallLogging(log == "log-on");
    int32_t conn = bench::Connect(kPort);
    int32_t queue = bench::Open(conn, "MEMORY.QUEUE");
    PutAndGet(conn, queue, 1000);  // the queue manager's own first allocations
    const double before = ResidentMiB();
    PutAndGet(conn, queue, count);
    const double after = ResidentMiB();
    const double growth = after - before;
    printf(
        "queue_memory: %d puts and gets of %d bytes: resident %.1f MiB before, %.1f MiB "
        "after, growth %.1f MiB (goal: under %.0f MiB) %s\n",
        count, kSize, before, after, growth, kGoalMiB, growth < kGoalMiB ? "flat" : "GROWS");
    bench::PrintGoalLine("bench_queue_memory/" + log,
                         bench::GoalText("growth MiB", growth, bench::AtMost(kGoalMiB)));
    bench::Disconnect(conn);
    return 0;
}
