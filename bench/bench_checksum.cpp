// StampChecksum over a full fragment (126-byte header, 3958-byte body)
// beside a memcpy of the same 4084 bytes. Goal: ratio at most 1.
#include <cstring>
#include <vector>

#include "ratio.h"
#include "vrsqwire/fragments.h"
#include "vrsqwire/msg_header.h"

namespace {

void BM_StampChecksumVsMemcpy(benchmark::State &state) {
    const int body = vrsqwire::kFragmentBodyMax;
    std::vector<char> message(vrsqwire::kHeaderSize + body);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<char>('0' + i % 75);
    vrsqwire::MsgHeader h;
    memset(&h, 0, sizeof h);
    h.BodyLen = body;
    vrsqwire::BuildHeader(message.data(), h);
    std::vector<char> copy(message.size());

    bench::CompareWithLimit(
        state, 1000, 1.0,
        [&] {
            vrsqwire::StampChecksum(message.data());
            benchmark::DoNotOptimize(message.data());
            benchmark::ClobberMemory();
        },
        [&] { bench::CopyBytes(copy.data(), message.data(), message.size()); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1000 * message.size());
}
BENCHMARK(BM_StampChecksumVsMemcpy);

}  // namespace

BENCHMARK_MAIN();
