/*
 * Copies a bounded amount of standard input into a new temporary file that can be opened by path.
 * The constructor does the whole copy and sets path_ last, so a path is there only after a
 * complete copy; a failed one removes its file at once. The destructor removes the rest.
 */
#include "standard_input_file.h"

#include <errno.h>
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "melvarin.h"

namespace {

// A new empty file of the caller's alone: its path, or "" with errno set.
std::string NewTemporaryFile() {
#ifdef _WIN32
    char dir[MAX_PATH + 1], name[MAX_PATH + 1];
    if (GetTempPathA(sizeof dir, dir) == 0 || GetTempFileNameA(dir, "mlv", 0, name) == 0) {
        // These Windows calls report through GetLastError, so errno needs a value here for the
        // constructor to read.
        errno = EACCES;
        return "";
    }
    return name;
#else
    const char *dir = std::getenv("TMPDIR");
    std::string name =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/melvarin-tool.XXXXXX";
    int fd = mkstemp(&name[0]);
    if (fd < 0)
        return "";
    close(fd);
    return name;
#endif
}

}  // namespace

StandardInputFile::StandardInputFile() {
#ifdef _WIN32
    // Text mode would turn CR LF into LF and stop at Ctrl-Z.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::string name = NewTemporaryFile();
    if (name.empty()) {
        error_ = errno;
        return;
    }
    FILE *out = std::fopen(name.c_str(), "wb");
    if (out == nullptr) {
        error_ = errno;
        std::remove(name.c_str());
        return;
    }
    char block[MELVARIN_FILE_SIZE];
    size_t n = std::fread(block, 1, sizeof block, stdin);
    bool ok = !std::ferror(stdin) && std::fwrite(block, 1, n, out) == n;
    error_ = ok ? 0 : (errno != 0 ? errno : EIO);
    // Closing flushes buffered bytes and can itself fail; it stands before ok so that the file is
    // closed either way.
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        error_ = error_ != 0 ? error_ : errno;
        std::remove(name.c_str());
        return;
    }
    path_ = name;
}

StandardInputFile::~StandardInputFile() {
    if (!path_.empty())
        std::remove(path_.c_str());
}
