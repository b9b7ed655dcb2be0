// The per-handle trace file: one record per message sent or packet gathered.
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "connection_handle.h"
#include "vrsqwire/trace_record.h"

namespace vrsq {

int ConnectionHandle::Trace(const char *tag, const char *data, int length) {
    if (TraceOn == 0)
        return 0;

    char name[64];
    snprintf(name, sizeof name, "%p.dat", static_cast<void *>(this));
    FILE *file = fopen(name, "a");
    if (file == nullptr)
        return 1;

    WriteTraceRecord(file, time(nullptr), static_cast<long>(getpid()), static_cast<long>(gettid()),
                     tag, data, length);
    fclose(file);
    return 0;
}

}  // namespace vrsq
