// Opening a file that must be a regular file, without ever blocking, and
// reading or writing it whole.
#ifndef MELVARIN_REGULAR_FILE_H
#define MELVARIN_REGULAR_FILE_H

#include <cstddef>

namespace melvarin {

// Opens the existing file at `path` with `flags` (O_RDONLY or O_RDWR; binary
// mode and close-on-exec are added). The open itself never blocks: a FIFO, a
// device or a directory is refused, with errno EISDIR for a directory and
// EINVAL for the others. Returns the descriptor, in blocking mode, or -1
// with errno set.
int OpenRegularFile(const char *path, int flags);

// Read or write until `size` bytes have gone through, the file ends or a call
// fails (an interrupted call is made again); return how many went through.
// When fewer went through, errno holds the failed call's reason, or 0 when
// the file ended.
size_t ReadFully(int fd, unsigned char *to, size_t size);
size_t WriteFully(int fd, const unsigned char *from, size_t size);

}  // namespace melvarin

#endif
