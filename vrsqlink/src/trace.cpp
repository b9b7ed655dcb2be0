// The per-handle trace file: one record per message sent or packet gathered.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "connection_handle.h"
#include "msg_header.h"
#include "regular_file.h"

namespace vrsq {

int ConnectionHandle::Trace(const char *tag, const char *data, int length) {
    if (TraceOn == 0)
        return 0;

    char name[64];
    snprintf(name, sizeof name, "%p.dat", static_cast<void *>(this));
    FILE *file = OpenForAppend(name, AppendMode::kBinary);
    if (file == nullptr)
        return 1;

    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    fprintf(file, "%04d%02d%02d%02d%02d%02d [%6d] [%6d] %s:", local.tm_year + 1900,
            local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
            static_cast<int>(getpid()), static_cast<int>(gettid()), tag);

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
    return CloseAppended(file) ? 0 : 1;
}

}  // namespace vrsq
