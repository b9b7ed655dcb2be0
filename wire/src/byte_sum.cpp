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
// 64-bit lane; four accumulators keep the adds independent.
__attribute__((target("avx2"))) uint64_t SumBytesAvx2(const unsigned char *p, int length,
                                                      int *done) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc[4] = {zero, zero, zero, zero};
    int i = 0;
    for (; i + 128 <= length; i += 128) {
        for (int k = 0; k < 4; ++k) {
            __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 32 * k));
            acc[k] = _mm256_add_epi64(acc[k], _mm256_sad_epu8(block, zero));
        }
    }
    for (; i + 32 <= length; i += 32) {
        __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
        acc[0] = _mm256_add_epi64(acc[0], _mm256_sad_epu8(block, zero));
    }
    __m256i total =
        _mm256_add_epi64(_mm256_add_epi64(acc[0], acc[1]), _mm256_add_epi64(acc[2], acc[3]));
    uint64_t lanes[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes), total);
    *done = i;
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// As SumBytesAvx2, storing each block at `to` as it is added: the bytes are
// read once for both jobs.
__attribute__((target("avx2"))) uint64_t CopyAndSumBytesAvx2(unsigned char *to,
                                                             const unsigned char *p, int length,
                                                             int *done) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc[4] = {zero, zero, zero, zero};
    int i = 0;
    for (; i + 128 <= length; i += 128) {
        for (int k = 0; k < 4; ++k) {
            __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 32 * k));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i + 32 * k), block);
            acc[k] = _mm256_add_epi64(acc[k], _mm256_sad_epu8(block, zero));
        }
    }
    __m256i total =
        _mm256_add_epi64(_mm256_add_epi64(acc[0], acc[1]), _mm256_add_epi64(acc[2], acc[3]));
    uint64_t lanes[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes), total);
    *done = i;
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

uint64_t SumBytes(const void *data, int length) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    uint64_t sum = 0;
    int i = 0;
#if defined(VRSQ_SUM_AVX2)
    if (kHaveAvx2 && length >= 128)
        sum = SumBytesAvx2(p, length, &i);
#endif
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
