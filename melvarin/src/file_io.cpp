#include "file_io.h"

#include <errno.h>

#include "file_calls.h"

namespace melvarin {

namespace {

// Makes `call(done)`, one read or write from byte `done` on, as ReadFully
// and WriteFully describe.
template <typename Call>
size_t Fully(size_t size, Call call) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = call(done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0) {
            errno = 0;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace

size_t ReadFully(int fd, unsigned char *to, size_t size) {
    return Fully(size, [&](size_t done) { return read(fd, to + done, size - done); });
}

size_t WriteFully(int fd, const unsigned char *from, size_t size) {
    return Fully(size, [&](size_t done) { return write(fd, from + done, size - done); });
}

}  // namespace melvarin
