// The POSIX file calls this library makes, under the names Windows' C
// runtime gives them: no symbolic links there (lstat is stat), and a file
// descriptor kept from child processes is O_NOINHERIT.
#ifndef MELVARIN_FILE_CALLS_H
#define MELVARIN_FILE_CALLS_H

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <stdio.h>
#define lstat stat
#ifndef O_CLOEXEC
#define O_CLOEXEC O_NOINHERIT
#endif
#ifndef O_ACCMODE
#define O_ACCMODE (O_RDONLY | O_WRONLY | O_RDWR)
#endif
#else
#include <unistd.h>
#endif

#endif  // MELVARIN_FILE_CALLS_H
