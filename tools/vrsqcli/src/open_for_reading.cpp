#include "open_for_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vrsqcli {

#ifdef _WIN32
// Windows' C runtime opens in text mode unless told otherwise, and spells
// close-on-exec O_NOINHERIT.
constexpr int kReadFlags = O_RDONLY | O_BINARY | O_NOINHERIT;
#else
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC;
#endif

int OpenForReading(const std::string &path) {
    int fd = open(path.c_str(), kReadFlags);
    struct stat st;
    if (fd < 0) {
        int saved = errno;
        errno = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? EISDIR : saved;
        return -1;
    }
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

}  // namespace vrsqcli
