// Opening the library's log and trace files for appending: the open never
// blocks, and only a regular file is written.
#ifndef VRSQLINK_REGULAR_FILE_H
#define VRSQLINK_REGULAR_FILE_H

#include <cstdio>

namespace vrsq {

enum class AppendMode {
    kText,    // line feeds as the system writes text (the log)
    kBinary,  // the bytes as they are (the trace)
};

// Opens `name` for appending, creating it when missing (mode 0666 less the
// umask). The open never waits: a FIFO, a device or a directory of that name
// is refused like a file that cannot be opened. Returns the stream, or null
// with errno set.
FILE *OpenForAppend(const char *name, AppendMode mode);

// Closes a stream OpenForAppend gave. False when a write to it, its flush or
// the close failed (a full disk, a file size limit): the bytes may be lost.
bool CloseAppended(FILE *file);

}  // namespace vrsq

#endif  // VRSQLINK_REGULAR_FILE_H
