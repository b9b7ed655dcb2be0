#include "regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vrsq {

FILE *OpenForAppend(const char *name, AppendMode mode) {
    const bool text = mode == AppendMode::kText;
#ifdef _WIN32
    // No FIFOs to wait on; the mode decides how line feeds are written, and
    // child processes do not inherit the file (O_CLOEXEC's spelling there).
    int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_NOINHERIT | (text ? O_TEXT : O_BINARY),
                  S_IREAD | S_IWRITE);
#else
    // Without O_NONBLOCK, opening a FIFO waits for a reader for ever.
    int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
#endif
    if (fd < 0)
        return nullptr;
    struct stat st;
    int error = 0;
    if (fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
#ifndef _WIN32
    int status = error == 0 ? fcntl(fd, F_GETFL) : 0;
    if (error == 0 && (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1))
        error = errno;
#endif
    FILE *file = error == 0 ? fdopen(fd, text ? "a" : "ab") : nullptr;
    if (file == nullptr) {
        if (error == 0)
            error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

bool CloseAppended(FILE *file) {
    bool written = fflush(file) == 0 && ferror(file) == 0;
    return fclose(file) == 0 && written;
}

}  // namespace vrsq
