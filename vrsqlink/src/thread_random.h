// The pseudo-random generator that server selection draws from: one state
// per thread, reseeded whenever a handle is constructed on that thread.
#ifndef VRSQLINK_THREAD_RANDOM_H
#define VRSQLINK_THREAD_RANDOM_H

namespace vrsq {

void SeedThreadRandom(unsigned seed);

// The next value of the calling thread's generator, 0..32767 as the
// standard library's rand gives on the platform.
int ThreadRandom();

}  // namespace vrsq

#endif  // VRSQLINK_THREAD_RANDOM_H
