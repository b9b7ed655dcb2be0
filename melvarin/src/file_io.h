// Reading or writing a file descriptor until every byte went through, and
// the open flag that keeps a file's bytes as they are.
#ifndef MELVARIN_FILE_IO_H
#define MELVARIN_FILE_IO_H

#include <fcntl.h>

#include <cstddef>

namespace melvarin {

// The open flag that keeps a file's bytes as they are where the system has
// text files (O_BINARY), else 0.
#ifdef O_BINARY
constexpr int kBinary = O_BINARY;
#else
constexpr int kBinary = 0;
#endif

// Read or write until `size` bytes have gone through, the file ends or a call
// fails (an interrupted call is made again); return how many went through.
// When fewer went through, errno holds the failed call's reason, or 0 when
// the file ended.
size_t ReadFully(int fd, unsigned char *to, size_t size);
size_t WriteFully(int fd, const unsigned char *from, size_t size);

}  // namespace melvarin

#endif
