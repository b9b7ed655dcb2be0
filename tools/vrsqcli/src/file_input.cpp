/*
 * Reads a file to its end through a descriptor and turns a failure of opening or reading into one
 * message.
 */
#include "file_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vrsqsys/open_file.h"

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
        // Appends, so earlier contents of `bytes` stay in front and a failure midway leaves the
        // part already read.
        bytes->append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace

bool ReadWholeFile(const std::string &path, const std::string &what, std::string *bytes,
                   std::string *why) {
    int fd = vrsqsys::OpenForReading(path.c_str());
    bool ok = fd >= 0 && ReadAll(fd, bytes);
    // Saved before close, which may change errno.
    int saved = errno;
    if (fd >= 0)
        close(fd);
    if (!ok)
        *why = "cannot read " + what + " " + path + ": " + strerror(saved);
    return ok;
}

}  // namespace vrsqcli
