// The ids the debug log and the session texts show: the process's and the
// calling thread's.
#ifndef QUORBRID_PROCESS_IDS_H
#define QUORBRID_PROCESS_IDS_H

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/types.h>
#include <unistd.h>
#endif

namespace quorbrid {

inline long ProcessId() {
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(getpid());
#endif
}

inline long ThreadId() {
#ifdef _WIN32
    return static_cast<long>(GetCurrentThreadId());
#else
    return static_cast<long>(gettid());
#endif
}

}  // namespace quorbrid

#endif  // QUORBRID_PROCESS_IDS_H
