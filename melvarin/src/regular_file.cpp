#include "regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "file_calls.h"

#ifdef _WIN32
#include <windows.h>
#endif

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

#ifdef _WIN32
// Windows: no open waits on a file. The file is opened sharing reading,
// writing and deletion, so that a rewrite can replace it while another
// caller has it open, as on POSIX systems.
int OpenRegularFile(const char *path, int flags) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EISDIR;
        return -1;
    }
    const bool write = (flags & O_ACCMODE) != O_RDONLY;
    HANDLE handle = CreateFileA(path, GENERIC_READ | (write ? GENERIC_WRITE : 0),
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND     ? ENOENT
                : error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES
                                                                                   : EINVAL;
        return -1;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        errno = EINVAL;
        return -1;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), (flags & O_ACCMODE) | kBinary);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EINVAL;
    }
    return fd;
}
#else
int OpenRegularFile(const char *path, int flags) {
    // Without O_NONBLOCK, opening a FIFO waits for its other end for ever.
    int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC | kBinary);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    int error = 0;
    if (fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else {
        int status = fcntl(fd, F_GETFL);
        if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
            error = errno;
        }
    }
    if (error != 0) {
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
#endif

size_t ReadFully(int fd, unsigned char *to, size_t size) {
    return Fully(size, [&](size_t done) { return read(fd, to + done, size - done); });
}

size_t WriteFully(int fd, const unsigned char *from, size_t size) {
    return Fully(size, [&](size_t done) { return write(fd, from + done, size - done); });
}

}  // namespace melvarin
