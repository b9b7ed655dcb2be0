// The per-handle trace file: one record per message sent or packet gathered.
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "connection_handle.h"
#include "regular_file.h"
#include "vrsqwire/trace_record.h"

namespace vrsq {

int ConnectionHandle::Trace(const char *tag, const char *data, int length) {
    if (TraceOn == 0)
        return 0;

    char name[64];
    snprintf(name, sizeof name, "%p.dat", static_cast<void *>(this));
    FILE *file = OpenForAppend(name, AppendMode::kBinary);
    if (file == nullptr)
        return 1;

    WriteTraceRecord(file, time(nullptr), static_cast<long>(getpid()), static_cast<long>(gettid()),
                     tag, data, length);
    return CloseAppended(file) ? 0 : 1;
}

}  // namespace vrsq
