#include "file_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "read_flags.h"

namespace vrsqcli {
namespace {

bool ReadAll(int fd, std::string *bytes) {
    char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n == 0)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        bytes->append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace

bool ReadWholeFile(const std::string &path, const std::string &what, std::string *bytes,
                   std::string *why) {
    int fd = open(path.c_str(), kReadFlags);
    struct stat st;
    bool ok = fd >= 0 && fstat(fd, &st) == 0;
    if (ok && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        ok = false;
    }
    ok = ok && ReadAll(fd, bytes);
    int saved = errno;
    if (fd >= 0)
        close(fd);
    if (!ok)
        *why = "cannot read " + what + " " + path + ": " + strerror(saved);
    return ok;
}

}  // namespace vrsqcli
