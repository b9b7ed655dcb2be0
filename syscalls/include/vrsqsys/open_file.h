// Opening the files the libraries and tools read and write, the one place
// where POSIX and Windows are spelt apart for it.
//
// Every descriptor is in binary mode (the bytes as they are) and kept from
// child processes. Regular-file opens never block: a FIFO or a device in a
// file's place is refused, not waited on. Failures come back as -1 (or a
// null stream) with errno set:
//   EISDIR  the path is a directory (on Windows too, which says EACCES);
//   EINVAL  it is a FIFO, a device or anything else that is not a regular
//           file;
//   ELOOP   it is a symbolic link (on Windows: any reparse point) and the
//           caller refused links;
//   otherwise the system's reason (ENOENT, EACCES, ...).
// A refused link is only the last component of the path: directories on the
// way are the caller's to trust.
#ifndef VRSQSYS_OPEN_FILE_H
#define VRSQSYS_OPEN_FILE_H

#include <cstdio>

namespace vrsqsys {

enum class Access {
    kRead,       // read only
    kReadWrite,  // read and write, nothing truncated
};

// Whether the file may be reached through a symbolic link.
enum class Links {
    kFollow,
    kRefuse,  // a link is a file that cannot be opened (ELOOP)
};

// Opens the existing regular file at `path`. The descriptor is in blocking
// mode once open.
int OpenRegularFile(const char *path, Access access, Links links);

// Opens the regular file at `path` for appending, creating it when missing
// with the permission bits `create_mode` less the umask (on Windows, which
// has no such bits, the file gets its directory's defaults). Every write
// goes to the file's end.
int OpenRegularFileForAppend(const char *path, int create_mode, Links links);

enum class StreamMode {
    kText,    // line feeds as the system writes text (CR LF on Windows)
    kBinary,  // the bytes as they are
};

// A stdio stream over OpenRegularFileForAppend, for writing records or
// lines; closed with CloseAppendStream.
FILE *OpenAppendStream(const char *path, int create_mode, Links links, StreamMode mode);

// Closes a stream OpenAppendStream gave. False when a write to it, its flush
// or the close failed (a full disk, a file size limit): bytes may be lost.
bool CloseAppendStream(FILE *file);

// Opens `path` for reading as a command-line tool reads its inputs: any file
// but a directory, a pipe or FIFO included (whose open may wait for its
// writer, as the user asked for it). Links are followed.
int OpenForReading(const char *path);

}  // namespace vrsqsys

#endif  // VRSQSYS_OPEN_FILE_H
