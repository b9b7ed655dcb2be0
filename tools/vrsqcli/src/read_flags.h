// The flags the tool opens a file to read with: every byte as written, and
// the descriptor kept from child processes. Windows' C runtime spells these
// O_BINARY (it opens in text mode otherwise) and O_NOINHERIT.
#ifndef VRSQCLI_READ_FLAGS_H
#define VRSQCLI_READ_FLAGS_H

#include <fcntl.h>

namespace vrsqcli {

#ifdef _WIN32
constexpr int kReadFlags = O_RDONLY | O_BINARY | O_NOINHERIT;
#else
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC;
#endif

}  // namespace vrsqcli

#endif  // VRSQCLI_READ_FLAGS_H
