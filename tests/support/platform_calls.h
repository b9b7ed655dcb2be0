// The few system calls the tests make that POSIX and Windows spell apart.
#ifndef VRSQ_TEST_SUPPORT_PLATFORM_CALLS_H
#define VRSQ_TEST_SUPPORT_PLATFORM_CALLS_H

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vrsq_test {

// The line end a file written in text mode holds.
#ifdef _WIN32
constexpr char kTextLineEnd[] = "\r\n";
#else
constexpr char kTextLineEnd[] = "\n";
#endif

// The open() flag that keeps a file's bytes as written (Windows' C runtime
// opens in text mode otherwise, turning LF into CRLF).
#ifdef _WIN32
constexpr int kOpenBinary = O_BINARY;
#else
constexpr int kOpenBinary = 0;
#endif

// `lines` (each ended by "\n") as a text-mode file holds them.
inline std::string TextLines(const std::string &lines) {
    std::string out;
    for (char c : lines) {
        if (c == '\n')
            out += kTextLineEnd;
        else
            out += c;
    }
    return out;
}

inline int MakeDirectory(const char *path) {
#ifdef _WIN32
    return _mkdir(path);
#else
    return mkdir(path, 0700);
#endif
}

// Creates a fresh directory named from `pattern` (ending in "XXXXXX") in the
// current directory; its name, or "" when it cannot be made.
inline std::string MakeTemporaryDirectory(const char *pattern) {
    std::string name = pattern;
#ifdef _WIN32
    if (_mktemp_s(&name[0], name.size() + 1) != 0 || _mkdir(name.c_str()) != 0)
        return "";
    return name;
#else
    return mkdtemp(&name[0]) != nullptr ? name : "";
#endif
}

// Sets an environment variable; null removes it. (Windows has no empty
// variable: setting one to "" removes it.)
inline void SetEnv(const char *name, const char *value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// Makes `link` a symbolic link to `target`; false when it cannot be made
// (on Windows that takes a privilege or developer mode, which a test
// without them skips for; Wine reports success and makes none, so the
// link is looked for).
inline bool MakeSymbolicLink(const char *target, const char *link) {
#ifdef _WIN32
    if (CreateSymbolicLinkA(link, target, SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) == 0)
        return false;
    DWORD attributes = GetFileAttributesA(link);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    return symlink(target, link) == 0;
#endif
}

inline int ThisProcessId() {
#ifdef _WIN32
    return static_cast<int>(GetCurrentProcessId());
#else
    return static_cast<int>(getpid());
#endif
}

inline int ThisThreadId() {
#ifdef _WIN32
    return static_cast<int>(GetCurrentThreadId());
#else
    return static_cast<int>(gettid());
#endif
}

}  // namespace vrsq_test

#endif  // VRSQ_TEST_SUPPORT_PLATFORM_CALLS_H
