#include "client_log.h"

#include <cstdarg>
#include <cstdio>

#include "vrsqsys/open_file.h"

namespace vrsq {

bool AppendClientLog(const char *format, ...) {
    // Shared by every user of the directory: a link planted in its place
    // (to a file only the caller may write) is not followed.
    FILE *file = vrsqsys::OpenAppendStream(kClientLogName, 0666, vrsqsys::Links::kRefuse,
                                           vrsqsys::StreamMode::kText);
    if (file == nullptr)
        return false;
    // A buffer of our own spares the stream sizing and allocating one for
    // the single line it writes.
    char buffer[BUFSIZ];
    setvbuf(file, buffer, _IOFBF, sizeof buffer);
    va_list args;
    va_start(args, format);
    vfprintf(file, format, args);
    va_end(args);
    return vrsqsys::CloseAppendStream(file);
}

}  // namespace vrsq
