#include "client_log.h"

#include <cstdarg>
#include <cstdio>

namespace vrsq {

void AppendClientLog(const char *format, ...) {
    FILE *file = fopen(kClientLogName, "a");
    if (file == nullptr)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(file, format, args);
    va_end(args);
    fflush(file);
    fclose(file);
}

}  // namespace vrsq
