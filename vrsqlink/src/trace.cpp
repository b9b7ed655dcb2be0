// The per-handle trace file: one record per message sent or packet gathered.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <ctime>

#include "connection_handle.h"
#include "vrsqsys/open_file.h"
#include "vrsqwire/trace_name.h"
#include "vrsqwire/trace_record.h"

namespace vrsq {

namespace {

long ProcessId() {
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(getpid());
#endif
}

long ThreadId() {
#ifdef _WIN32
    return static_cast<long>(GetCurrentThreadId());
#else
    return static_cast<long>(gettid());
#endif
}

}  // namespace

int ConnectionHandle::Trace(const char *tag, const char *data, int length) {
    if (TraceOn == 0)
        return 0;

    // Binary: the record holds the data bytes exactly (text mode on Windows
    // would put a CR before every LF in them). A trace holds whole message
    // bodies: it is created for the owner alone, and a link planted in its
    // place is not followed.
    FILE *file = vrsqsys::OpenAppendStream(vrsqwire::TraceFileName(this).c_str(), 0600,
                                           vrsqsys::Links::kRefuse, vrsqsys::StreamMode::kBinary);
    if (file == nullptr)
        return 1;

    vrsqwire::WriteTraceRecord(file, time(nullptr), ProcessId(), ThreadId(), tag, data, length);
    return vrsqsys::CloseAppendStream(file) ? 0 : 1;
}

}  // namespace vrsq
