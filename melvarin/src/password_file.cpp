#include "password_file.h"

#include <errno.h>

#include <cstdlib>

#include "file_calls.h"
#include "file_cipher.h"
#include "file_io.h"
#include "file_key.h"
#include "file_replace.h"
#include "messages.h"
#include "user_file_layout.h"
#include "vrsqsys/open_file.h"

namespace melvarin {

namespace {

// Writes the message and leaves `error` in errno: the system's reason for
// the failure, or 0 when no system call failed.
bool Fail(char *message, Message id, const char *subject, int error) {
    WriteMessage(message, id, subject);
    errno = error;
    return false;
}

// The checks every function makes before touching a file. A null `message`
// leaves nowhere to say why, so the call just fails.
bool ArgumentsGiven(const char *path, const void *data, const char *data_name, char *message) {
    if (message == nullptr) {
        return false;
    }
    if (path == nullptr) {
        return Fail(message, Message::kNullArgument, "path", 0);
    }
    if (data == nullptr) {
        return Fail(message, Message::kNullArgument, data_name, 0);
    }
    return true;
}

bool KeyLoaded(FileKey *key, char *message) {
    if (!LoadFileKey(key)) {
        return Fail(message, Message::kBadFileKey, kFileKeyVariable, 0);
    }
    return true;
}

bool PathExists(const char *path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

// Reads the first `size` bytes of the file into `to`.
bool ReadStart(const char *path, unsigned char *to, size_t size, char *message) {
    int fd = vrsqsys::OpenRegularFile(path, vrsqsys::Access::kRead, vrsqsys::Links::kFollow);
    if (fd < 0) {
        return Fail(message, Message::kReadOnlyOpenFailed, path, errno);
    }
    size_t got = ReadFully(fd, to, size);
    int error = errno;
    close(fd);
    if (got != size) {
        return Fail(message, Message::kReadFailed, path, error);
    }
    return true;
}

}  // namespace

bool CreatePasswordFile(const char *path, const char *record, char *message) {
    FileKey key;
    if (!ArgumentsGiven(path, record, "record", message) || !KeyLoaded(&key, message)) {
        return false;
    }
    if (PathExists(path)) {
        return Fail(message, Message::kFileExists, path, 0);
    }
    unsigned char block[kFileSize];
    for (unsigned char &b : block) {
        b = static_cast<unsigned char>(rand() & 0xff);
    }
    PlaceRecord(record, block);
    EncipherBlock(block, kFileSize, key.text, key.length);

    // Owner only: the file holds a user's credentials.
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | kBinary, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return Fail(message, Message::kExclusiveOpenFailed, path, errno);
    }
    bool written = WriteFully(fd, block, kFileSize) == kFileSize;
    int error = errno;
    // A failed close can mean the bytes never reached the file.
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        return Fail(message, Message::kWriteFailed, path, error);
    }
    return true;
}

bool ReadPasswordFile(const char *path, char *record, char *message) {
    FileKey key;
    if (!ArgumentsGiven(path, record, "record", message) || !KeyLoaded(&key, message)) {
        return false;
    }
    unsigned char block[kFileSize];
    if (!ReadStart(path, block, kFileSize, message)) {
        return false;
    }
    DecipherBlock(block, kFileSize, key.text, key.length);
    TakeRecord(block, record);
    return true;
}

bool WritePasswordFile(const char *path, const char *record, char *message) {
    FileKey key;
    if (!ArgumentsGiven(path, record, "record", message) || !KeyLoaded(&key, message)) {
        return false;
    }
    // Opened for reading and writing, though only read: a file its caller may
    // not write is not replaced.
    int fd = vrsqsys::OpenRegularFile(path, vrsqsys::Access::kReadWrite, vrsqsys::Links::kFollow);
    if (fd < 0) {
        return Fail(message, Message::kExclusiveOpenFailed, path, errno);
    }
    unsigned char block[kFileSize];
    if (ReadFully(fd, block, kFileSize) != kFileSize) {
        int error = errno;
        close(fd);
        return Fail(message, Message::kWriteFailed, path, error);
    }
    // The filler and the bytes after each new text's NUL keep their values.
    DecipherBlock(block, kFileSize, key.text, key.length);
    PlaceRecord(record, block);
    EncipherBlock(block, kFileSize, key.text, key.length);

    // The new file holds the new block and the old file's bytes after it.
    if (!ReplaceFile(path, block, kFileSize, fd)) {
        return Fail(message, Message::kWriteFailed, path, errno);
    }
    return true;
}

bool ReadPasswordFileBuffer(const char *path, char *buffer, int size, char *message) {
    if (!ArgumentsGiven(path, buffer, "buffer", message)) {
        return false;
    }
    if (size < 0) {
        return Fail(message, Message::kBadArgument, "size", 0);
    }
    return ReadStart(path, reinterpret_cast<unsigned char *>(buffer), static_cast<size_t>(size),
                     message);
}

}  // namespace melvarin
