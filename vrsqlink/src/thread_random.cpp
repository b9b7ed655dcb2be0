#include "thread_random.h"

namespace vrsq {
namespace {
thread_local unsigned long g_state = 1;
}

void SeedThreadRandom(unsigned seed) {
    g_state = seed;
}

int ThreadRandom() {
    // The linear congruential step of the platform's C library.
    g_state = (g_state * 214013UL + 2531011UL) & 0xFFFFFFFFUL;
    return static_cast<int>((g_state >> 16) & 0x7FFF);
}

}  // namespace vrsq
