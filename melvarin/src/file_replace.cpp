#include "file_replace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "regular_file.h"

namespace melvarin {

namespace {

// Copies what `from` holds from its offset on to `to`.
bool CopyRest(int from, int to) {
    unsigned char chunk[4096];
    for (;;) {
        size_t got = ReadFully(from, chunk, sizeof chunk);
        if (got < sizeof chunk && errno != 0) {
            return false;
        }
        if (WriteFully(to, chunk, got) != got) {
            return false;
        }
        if (got < sizeof chunk) {
            return true;
        }
    }
}

// Flushes the directory that holds `file`, so that a rename into it lasts.
// Not every file system allows it; a failure changes nothing.
void FlushDirectoryOf(const std::string &file) {
    size_t slash = file.rfind('/');
    std::string dir = slash == std::string::npos ? "." : file.substr(0, slash + 1);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

bool ReplaceFile(const char *path, const unsigned char *head, size_t size, int rest) {
    char *resolved = realpath(path, nullptr);
    if (resolved == nullptr) {
        return false;
    }
    const std::string target = resolved;
    free(resolved);

    std::string temporary = target + ".XXXXXX";
    int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool written = WriteFully(fd, head, size) == size && CopyRest(rest, fd) && fsync(fd) == 0;
    int error = errno;
    // A failed close can mean the bytes never reached the file.
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && rename(temporary.c_str(), target.c_str()) == 0) {
        FlushDirectoryOf(target);
        return true;
    }
    if (written) {
        error = errno;
    }
    unlink(temporary.c_str());
    errno = error;
    return false;
}

}  // namespace melvarin
