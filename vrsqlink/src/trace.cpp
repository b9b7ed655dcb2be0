// The per-handle trace file: one record per message sent or packet gathered.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <ctime>

#include "connection_handle.h"
#include "msg_header.h"
#include "trace_name.h"

namespace vrsq {

namespace {

// The process id, the thread id and the local time of a record.
struct RecordStamp {
    int process;
    int thread;
    struct tm local;
};

RecordStamp StampNow() {
    RecordStamp s;
    time_t now = time(nullptr);
#ifdef _WIN32
    s.process = static_cast<int>(GetCurrentProcessId());
    s.thread = static_cast<int>(GetCurrentThreadId());
    localtime_s(&s.local, &now);
#else
    s.process = static_cast<int>(getpid());
    s.thread = static_cast<int>(gettid());
    localtime_r(&now, &s.local);
#endif
    return s;
}

}  // namespace

int ConnectionHandle::Trace(const char *tag, const char *data, int length) {
    if (TraceOn == 0)
        return 0;

    // Binary: the record holds the data bytes exactly (text mode on Windows
    // would put a CR before every LF in them).
    FILE *file = fopen(TraceFileName(this).c_str(), "ab");
    if (file == nullptr)
        return 1;

    RecordStamp s = StampNow();
    fprintf(file, "%04d%02d%02d%02d%02d%02d [%6d] [%6d] %s:", s.local.tm_year + 1900,
            s.local.tm_mon + 1, s.local.tm_mday, s.local.tm_hour, s.local.tm_min, s.local.tm_sec,
            s.process, s.thread, tag);

    if (data != nullptr && length > 0) {
        // The password field carries the credential the login sends: it
        // never reaches the file.
        const int from = kUserPwd.offset;
        const int to = kUserPwd.offset + kUserPwd.width;
        if (length <= from) {
            fwrite(data, 1, static_cast<size_t>(length), file);
        } else {
            char stars[kUserPwd.width];
            memset(stars, '*', sizeof stars);
            int masked = (length < to ? length : to) - from;
            fwrite(data, 1, static_cast<size_t>(from), file);
            fwrite(stars, 1, static_cast<size_t>(masked), file);
            if (length > to)
                fwrite(data + to, 1, static_cast<size_t>(length - to), file);
        }
    }
    fputc('\n', file);
    fclose(file);
    return 0;
}

}  // namespace vrsq
