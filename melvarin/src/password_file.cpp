#include "password_file.h"

#include <errno.h>

#include <cstdlib>
#include <cstring>

#include "file_calls.h"
#include "file_cipher.h"
#include "file_key.h"
#include "messages.h"
#include "user_file_layout.h"

namespace melvarin {

namespace {

#ifdef O_BINARY
constexpr int kBinary = O_BINARY;
#else
constexpr int kBinary = 0;
#endif

// Makes `call(done)`, one read or write from byte `done` on, until `size`
// bytes have gone through, the file ends or a call fails (an interrupted
// call is made again); returns how many went through.
template <typename Call>
size_t Fully(size_t size, Call call) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = call(done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t ReadFully(int fd, unsigned char *to, size_t size) {
    return Fully(size, [&](size_t done) { return read(fd, to + done, size - done); });
}

size_t WriteFully(int fd, const unsigned char *from, size_t size) {
    return Fully(size, [&](size_t done) { return write(fd, from + done, size - done); });
}

// The checks every function makes before touching a file. A null `message`
// leaves nowhere to say why, so the call just fails.
bool ArgumentsGiven(const char *path, const void *data, const char *data_name, char *message) {
    if (message == nullptr) {
        return false;
    }
    if (path == nullptr) {
        WriteMessage(message, Message::kNullArgument, "path");
        return false;
    }
    if (data == nullptr) {
        WriteMessage(message, Message::kNullArgument, data_name);
        return false;
    }
    return true;
}

bool KeyLoaded(FileKey *key, char *message) {
    if (!LoadFileKey(key)) {
        WriteMessage(message, Message::kBadFileKey, kFileKeyVariable);
        return false;
    }
    return true;
}

bool PathExists(const char *path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

// Reads the first `size` bytes of the file into `to`.
bool ReadStart(const char *path, unsigned char *to, size_t size, char *message) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | kBinary);
    if (fd < 0) {
        WriteMessage(message, Message::kReadOnlyOpenFailed, path);
        return false;
    }
    size_t got = ReadFully(fd, to, size);
    close(fd);
    if (got != size) {
        WriteMessage(message, Message::kReadFailed, path);
        return false;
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
        WriteMessage(message, Message::kFileExists, path);
        return false;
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
        WriteMessage(message, Message::kExclusiveOpenFailed, path);
        return false;
    }
    bool written = WriteFully(fd, block, kFileSize) == kFileSize;
    // A failed close can mean the bytes never reached the file.
    written = close(fd) == 0 && written;
    if (!written) {
        WriteMessage(message, Message::kWriteFailed, path);
        return false;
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
    int fd = open(path, O_RDWR | O_CLOEXEC | kBinary);
    if (fd < 0) {
        WriteMessage(message, Message::kExclusiveOpenFailed, path);
        return false;
    }
    unsigned char block[kFileSize];
    if (ReadFully(fd, block, kFileSize) != kFileSize) {
        close(fd);
        WriteMessage(message, Message::kWriteFailed, path);
        return false;
    }
    // The filler and the bytes after each new text's NUL keep their values.
    DecipherBlock(block, kFileSize, key.text, key.length);
    PlaceRecord(record, block);
    EncipherBlock(block, kFileSize, key.text, key.length);

    bool written = lseek(fd, 0, SEEK_SET) == 0 && WriteFully(fd, block, kFileSize) == kFileSize;
    written = close(fd) == 0 && written;
    if (!written) {
        WriteMessage(message, Message::kWriteFailed, path);
        return false;
    }
    return true;
}

bool ReadPasswordFileBuffer(const char *path, char *buffer, int size, char *message) {
    if (!ArgumentsGiven(path, buffer, "buffer", message)) {
        return false;
    }
    if (size < 0) {
        WriteMessage(message, Message::kBadArgument, "size");
        return false;
    }
    return ReadStart(path, reinterpret_cast<unsigned char *>(buffer), static_cast<size_t>(size),
                     message);
}

}  // namespace melvarin
