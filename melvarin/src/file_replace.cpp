#include "file_replace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>

#include <string>

#include "file_calls.h"
#include "file_io.h"

#ifdef _WIN32
#include <windows.h>
// windows.h names its own ReplaceFile so.
#undef ReplaceFile
#endif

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

#ifdef _WIN32
// Windows: the path made absolute (links are not resolved), a temporary
// file for the owner's reading and writing, _commit for fsync, and
// MoveFileEx, since rename does not replace a file there. A directory
// cannot be flushed.
bool ResolvedPath(const char *path, std::string *out) {
    char full[MAX_PATH];
    if (_fullpath(full, path, sizeof full) == nullptr) {
        errno = ENAMETOOLONG;
        return false;
    }
    *out = full;
    return true;
}

int CreateTemporary(std::string *name) {
    if (_mktemp_s(&(*name)[0], name->size() + 1) != 0) {
        errno = EEXIST;
        return -1;
    }
    return open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY | O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}

int FlushFile(int fd) {
    return _commit(fd);
}

bool RenameOver(const std::string &from, const std::string &to) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
}

void FlushDirectoryOf(const std::string &) {}
#else
bool ResolvedPath(const char *path, std::string *out) {
    char *resolved = realpath(path, nullptr);
    if (resolved == nullptr) {
        return false;
    }
    *out = resolved;
    free(resolved);
    return true;
}

int CreateTemporary(std::string *name) {
    return mkostemp(&(*name)[0], O_CLOEXEC);
}

int FlushFile(int fd) {
    return fsync(fd);
}

bool RenameOver(const std::string &from, const std::string &to) {
    return rename(from.c_str(), to.c_str()) == 0;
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

#endif

}  // namespace

bool ReplaceFile(const char *path, const unsigned char *head, size_t size, int rest) {
    std::string target;
    if (!ResolvedPath(path, &target)) {
        int error = errno;
        close(rest);
        errno = error;
        return false;
    }
    std::string temporary = target + ".XXXXXX";
    int fd = CreateTemporary(&temporary);
    if (fd < 0) {
        int error = errno;
        close(rest);
        errno = error;
        return false;
    }
    bool written = WriteFully(fd, head, size) == size && CopyRest(rest, fd) && FlushFile(fd) == 0;
    int error = errno;
    // The old file is closed before it is replaced (Windows replaces no open
    // file).
    close(rest);
    // A failed close can mean the bytes never reached the file.
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && RenameOver(temporary, target)) {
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
