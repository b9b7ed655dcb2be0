// Gathering one packet of 10N fragments beside one of N, per fragment:
// fragments of 32546 body bytes (the most a get holds), N = 50, into a
// buffer that starts empty and grows as the client's receive buffer does
// (a new block, the old content copied over). Gathering is linear when a
// fragment costs the same however many came before it; growing by a fixed
// step, copying all that was gathered each time, gave a ratio of about 16
// at these sizes. The packet of 10N (16 MB) fits the caches less well than
// that of N (1.6 MB), which alone costs up to twice the time per byte here.
// Goal: ratio at most 3.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ratio.h"
#include "vrsqwire/msg_header.h"
#include "vrsqwire/packet_gatherer.h"

namespace {

// Two blocks large enough for the longest packet's buffer, touched once
// beforehand and taken in turn by each growth, which copies the packet
// over as a new heap block would. A fresh block of many megabytes would
// cost page faults on first touch, the system's and not the gatherer's.
std::vector<char> g_blocks[2];
int g_next = 0;

bool GrowByCopy(char **data, int32_t *size, int32_t needed) {
    std::vector<char> &block = g_blocks[g_next];
    if (static_cast<size_t>(needed) > block.size())
        return false;
    g_next = 1 - g_next;
    if (*data != nullptr)
        memcpy(block.data(), *data, static_cast<size_t>(*size));
    *data = block.data();
    *size = needed;
    return true;
}

std::string Fragment(int flag, int body) {
    vrsqwire::MsgHeader header;
    memset(&header, 0, sizeof header);
    header.PacketFlag = static_cast<int8_t>(flag);
    header.BodyLen = body;
    std::string f(static_cast<size_t>(vrsqwire::kHeaderSize + body), 'g');
    vrsqwire::BuildHeader(&f[0], header);
    return f;
}

// Seconds to gather one packet of `n` fragments.
double GatherSeconds(int n, const std::string &more, const std::string &last) {
    return bench::SecondsFor(1, [&] {
        char *data = nullptr;
        int32_t size = 0;
        const vrsqwire::PacketBuffer buffer{&data, &size, GrowByCopy};
        vrsqwire::PacketGatherer g = vrsqwire::StartPacket(vrsqwire::kFlagLast, false, false, 0);
        for (int i = 0; i < n; ++i) {
            const std::string &f = i + 1 < n ? more : last;
            if (vrsqwire::FeedFragment(g, f.data(), static_cast<int>(f.size()), buffer) ==
                vrsqwire::GatherStatus::NoRoom)
                abort();
        }
        benchmark::DoNotOptimize(data);
    });
}

constexpr int kBody = vrsqwire::kFragmentBodyLimit;
constexpr int kFew = 50;
constexpr double kGoal = 3.0;

// Gathers 10N fragments once and N fragments ten times per iteration, and
// reports the per-fragment cost of the first beside the second.
void BM_GatherTenTimesTheFragmentsVsOnce(benchmark::State &state) {
    const int many = 10 * kFew;
    const std::string more = Fragment(0, kBody), last = Fragment(vrsqwire::kFlagLast, kBody);
    // Doubling leaves the buffer at most twice the packet.
    const size_t longest = size_t{2} * (vrsqwire::kHeaderSize + size_t(many) * kBody);
    for (std::vector<char> &block : g_blocks)
        block.assign(std::max(longest, size_t{2} * vrsqwire::kGetBufferSize), '\0');
    double many_seconds = 0, few_seconds = 0;
    for (auto _ : state) {
        many_seconds += GatherSeconds(many, more, last);
        for (int rep = 0; rep < 10; ++rep)
            few_seconds += GatherSeconds(kFew, more, last);
    }
    const double fragments = static_cast<double>(state.iterations()) * many;
    state.counters["many_ns_per_fragment"] = many_seconds / fragments * 1e9;
    state.counters["few_ns_per_fragment"] = few_seconds / fragments * 1e9;
    const double ratio = few_seconds > 0 ? many_seconds / few_seconds : 0;
    state.counters["ratio"] = ratio;
    bench::ReportGoal(state, ratio, kGoal);
    for (std::vector<char> &block : g_blocks)
        std::vector<char>().swap(block);
}

BENCHMARK(BM_GatherTenTimesTheFragmentsVsOnce)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
