#include "vrsqwire/byte_sum.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vrsqwire {
namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VRSQ_SUM_AVX2 1
// The sum of absolute differences against zero adds eight bytes into each
// 64-bit lane. Each step adds four blocks, into two accumulators named one
// by one: kept as an array, they stay in memory unless the loop is unrolled
// (as it is not at -O2), and every add then waits for the one before.
__attribute__((target("avx2"))) inline __m256i SumOfBlocks(__m256i a, __m256i b) {
    const __m256i zero = _mm256_setzero_si256();
    return _mm256_add_epi64(_mm256_sad_epu8(a, zero), _mm256_sad_epu8(b, zero));
}

__attribute__((target("avx2"))) inline __m256i Block(const unsigned char *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

__attribute__((target("avx2"))) inline uint64_t AddLanes(__m256i acc0, __m256i acc1) {
    uint64_t lanes[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes), _mm256_add_epi64(acc0, acc1));
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

__attribute__((target("avx2"))) uint64_t SumBytesAvx2(const unsigned char *p, int length,
                                                      int *done) {
    __m256i acc0 = _mm256_setzero_si256(), acc1 = acc0;
    int i = 0;
    for (; i + 128 <= length; i += 128) {
        acc0 = _mm256_add_epi64(acc0, SumOfBlocks(Block(p + i), Block(p + i + 32)));
        acc1 = _mm256_add_epi64(acc1, SumOfBlocks(Block(p + i + 64), Block(p + i + 96)));
    }
    for (; i + 64 <= length; i += 64)
        acc0 = _mm256_add_epi64(acc0, SumOfBlocks(Block(p + i), Block(p + i + 32)));
    *done = i;
    return AddLanes(acc0, acc1);
}

// As SumBytesAvx2, storing each block at `to` as it is added: the bytes are
// read once for both jobs.
__attribute__((target("avx2"))) uint64_t CopyAndSumBytesAvx2(unsigned char *to,
                                                             const unsigned char *p, int length,
                                                             int *done) {
    __m256i acc0 = _mm256_setzero_si256(), acc1 = acc0;
    int i = 0;
    for (; i + 128 <= length; i += 128) {
        __m256i a = Block(p + i), b = Block(p + i + 32), c = Block(p + i + 64),
                d = Block(p + i + 96);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i + 32), b);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i + 64), c);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i + 96), d);
        acc0 = _mm256_add_epi64(acc0, SumOfBlocks(a, b));
        acc1 = _mm256_add_epi64(acc1, SumOfBlocks(c, d));
    }
    *done = i;
    return AddLanes(acc0, acc1);
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

// 16 bytes a step where SSE2 is there, and what is left one at a time.
uint64_t SumSmall(const unsigned char *p, int length) {
    uint64_t sum = 0;
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    for (; i + 16 <= length; i += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(block, zero));
    }
    uint64_t halves[2];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(halves), acc);
    sum += halves[0] + halves[1];
#endif
    for (; i < length; ++i)
        sum += p[i];
    return sum;
}

}  // namespace

uint64_t SumBytes(const void *data, int length) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
#if defined(VRSQ_SUM_AVX2)
    if (kHaveAvx2 && length >= 256) {
        // A load that straddles two cache lines costs two: the bytes up to
        // a 32-byte boundary are added first, then aligned blocks.
        int lead = static_cast<int>((32 - reinterpret_cast<uintptr_t>(p) % 32) % 32);
        int done = 0;
        uint64_t sum = SumSmall(p, lead) + SumBytesAvx2(p + lead, length - lead, &done);
        return sum + SumSmall(p + lead + done, length - lead - done);
    }
#endif
    return SumSmall(p, length);
}

uint64_t CopyAndSumBytes(void *to, const void *from, int length) {
    if (length <= 0)
        return 0;
    int done = 0;
    uint64_t sum = 0;
#if defined(VRSQ_SUM_AVX2)
    if (kHaveAvx2 && length >= 128)
        sum = CopyAndSumBytesAvx2(static_cast<unsigned char *>(to),
                                  static_cast<const unsigned char *>(from), length, &done);
#endif
    // The tail (all of it without AVX2), copied and then added while still
    // in the first level of cache.
    const char *rest = static_cast<const char *>(from) + done;
    memcpy(static_cast<char *>(to) + done, rest, static_cast<size_t>(length - done));
    return sum + SumBytes(rest, length - done);
}

}  // namespace vrsqwire
