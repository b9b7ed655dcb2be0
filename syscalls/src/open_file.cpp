// The POSIX form of open_file.h.
#include "vrsqsys/open_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrsqsys {
namespace {

// Opens without waiting, then keeps the descriptor only when it is a
// regular file, back in blocking mode. Without O_NONBLOCK, opening a FIFO
// waits for its other end for ever.
int OpenRegular(const char *path, int flags, Links links, mode_t create_mode) {
    // With O_NOFOLLOW a link as the last component fails with ELOOP, and O_CREAT makes nothing
    // through a dangling one.
    if (links == Links::kRefuse)
        flags |= O_NOFOLLOW;
    int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, create_mode);
    if (fd < 0)
        return -1;
    struct stat st;
    int error = 0;
    if (fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        // A read-only open of a directory succeeds, so it has to be caught here.
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else {
        // Only O_NONBLOCK is cleared; status flags such as O_APPEND stay.
        int status = fcntl(fd, F_GETFL);
        if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1)
            error = errno;
    }
    if (error != 0) {
        close(fd);
        // close may change errno, so the saved reason is put back after it.
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

int OpenRegularFile(const char *path, Access access, Links links) {
    return OpenRegular(path, access == Access::kRead ? O_RDONLY : O_RDWR, links, 0);
}

int OpenRegularFileForAppend(const char *path, int create_mode, Links links) {
    return OpenRegular(path, O_WRONLY | O_APPEND | O_CREAT, links,
                       static_cast<mode_t>(create_mode));
}

FILE *OpenAppendStream(const char *path, int create_mode, Links links, StreamMode) {
    int fd = OpenRegularFileForAppend(path, create_mode, links);
    if (fd < 0)
        return nullptr;
    // On success the stream owns the descriptor; on failure it must still be closed here.
    FILE *file = fdopen(fd, "a");
    if (file == nullptr) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

bool CloseAppendStream(FILE *file) {
    // ferror also catches a write that failed before this flush. In the return fclose stands
    // first, so that it runs and releases the stream even when written is false.
    bool written = fflush(file) == 0 && ferror(file) == 0;
    return fclose(file) == 0 && written;
}

int OpenForReading(const char *path) {
    // Without O_NONBLOCK the open of a FIFO waits for its writer.
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

}  // namespace vrsqsys
