// The Windows form of open_file.h. No open waits on a file there, but a
// name may still be a device ("CON", "NUL", a named pipe), so regular files
// are told apart by the handle's type. Files are opened sharing reading,
// writing and deletion, as on POSIX systems, so that a rewrite can replace
// a file another caller holds open. A handle made without security
// attributes is not inherited by child processes.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "vrsqsys/open_file.h"

namespace vrsqsys {
namespace {

bool IsDirectory(const char *path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        default:
            return EINVAL;
    }
}

// Opens with CreateFileA and keeps the handle only when it is a regular
// file (and, with Links::kRefuse, not a reparse point: a symbolic link or a
// junction is then opened itself, not followed, and refused). `crt_flags`
// are the C runtime's flags of the descriptor made from it.
int OpenRegular(const char *path, DWORD access, DWORD disposition, Links links, int crt_flags) {
    const DWORD flags =
        FILE_ATTRIBUTE_NORMAL | (links == Links::kRefuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE handle =
        CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A directory cannot be opened this way at all: say what it is.
        errno = IsDirectory(path) ? EISDIR : ErrnoOf(GetLastError());
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    int error = 0;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        error = EINVAL;
    } else if (!GetFileInformationByHandle(handle, &info)) {
        error = EINVAL;
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        error = EISDIR;
    } else if (links == Links::kRefuse && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        error = ELOOP;
    }
    int fd = error == 0 ? _open_osfhandle(reinterpret_cast<intptr_t>(handle), crt_flags) : -1;
    if (fd < 0) {
        CloseHandle(handle);
        errno = error != 0 ? error : EINVAL;
    }
    return fd;
}

int OpenForAppend(const char *path, Links links, StreamMode mode) {
    // The C runtime's O_APPEND moves to the end before each write.
    return OpenRegular(path, GENERIC_WRITE, OPEN_ALWAYS, links,
                       _O_APPEND | (mode == StreamMode::kText ? _O_TEXT : _O_BINARY));
}

}  // namespace

int OpenRegularFile(const char *path, Access access, Links links) {
    const bool read_only = access == Access::kRead;
    return OpenRegular(path, GENERIC_READ | (read_only ? 0 : GENERIC_WRITE), OPEN_EXISTING, links,
                       (read_only ? _O_RDONLY : _O_RDWR) | _O_BINARY);
}

int OpenRegularFileForAppend(const char *path, int, Links links) {
    return OpenForAppend(path, links, StreamMode::kBinary);
}

FILE *OpenAppendStream(const char *path, int, Links links, StreamMode mode) {
    int fd = OpenForAppend(path, links, mode);
    if (fd < 0)
        return nullptr;
    FILE *file = _fdopen(fd, mode == StreamMode::kText ? "a" : "ab");
    if (file == nullptr) {
        int error = errno;
        _close(fd);
        errno = error;
    }
    return file;
}

bool CloseAppendStream(FILE *file) {
    bool written = fflush(file) == 0 && ferror(file) == 0;
    return fclose(file) == 0 && written;
}

int OpenForReading(const char *path) {
    // Windows refuses to open a directory (EACCES): say what it is.
    int fd = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        if (IsDirectory(path))
            errno = EISDIR;
        return -1;
    }
    return fd;
}

}  // namespace vrsqsys
