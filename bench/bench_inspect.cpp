// vrsqcli inspect on a trace file of 64 MiB (the records a session of ECHO
// requests of 37000 bytes leaves): the growth of the process's peak memory
// beside the file's size. Goal: ratio at most 0.05 (the inspector holds the
// record at hand, not the file). The time is reported beside reading the
// file alone.
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "inspect.h"
#include "ratio.h"
#include "vrsqwire/msg_header.h"
#include "vrsqwire/trace_record.h"

namespace {

constexpr double kGoal = 0.05;

long PeakKiB() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Writes send records of a 37000-byte body until the file holds `bytes`.
std::string WriteTrace(const std::string &dir, size_t bytes) {
    std::string path = dir + "/bench.dat";
    vrsqwire::MsgHeader h{};
    snprintf(h.FuncID, sizeof h.FuncID, "ECHO");
    h.BodyLen = 37000;
    std::string message(vrsqwire::kHeaderSize, ' ');
    vrsqwire::BuildHeader(&message[0], h);
    message += std::string(37000, 'b');
    FILE *f = fopen(path.c_str(), "wb");
    while (ftell(f) < static_cast<long>(bytes))
        vrsqwire::WriteTraceRecord(f, 0, 1, 1, vrsqwire::kTraceSend, message.data(),
                                   static_cast<int>(message.size()));
    fclose(f);
    return path;
}

void BM_InspectMemoryVsFileSize(benchmark::State &state) {
    char dir[] = "/tmp/bench_inspect.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const size_t size = 64u << 20;
    std::string path = WriteTrace(dir, size);
    vrsqcli::InspectOptions summary;
    summary.summary = true;
    long before = PeakKiB();
    std::istringstream no_input;
    bench::CompareWithLimit(
        state, 1, bench::kNoGoal,
        [&] {
            std::ostringstream out, err;
            benchmark::DoNotOptimize(vrsqcli::InspectFile(path, summary, no_input, out, err));
        },
        [&] {
            std::ifstream in(path, std::ios::binary);
            char chunk[65536];
            while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
                benchmark::DoNotOptimize(chunk);
        });
    double growth = static_cast<double>(PeakKiB() - before) * 1024;
    // The time beside reading the file alone is reported for scale; the goal
    // is the memory's.
    double ratio = growth / static_cast<double>(size);
    state.counters["time_ratio"] = state.counters["ratio"];
    state.counters["file_MiB"] = static_cast<double>(size) / (1 << 20);
    state.counters["peak_growth_MiB"] = growth / (1 << 20);
    state.counters["ratio"] = ratio;
    bench::ReportGoal(state, ratio, kGoal);
    unlink(path.c_str());
    rmdir(dir);
}
BENCHMARK(BM_InspectMemoryVsFileSize)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
