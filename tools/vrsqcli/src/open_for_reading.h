// Opening a file the tool reads: every byte as written (binary mode on
// Windows), the descriptor kept from child processes.
#ifndef VRSQCLI_OPEN_FOR_READING_H
#define VRSQCLI_OPEN_FOR_READING_H

#include <string>

namespace vrsqcli {

// A descriptor open for reading `path`, or -1 with errno set; a directory
// gives EISDIR on every system (Windows refuses to open one with EACCES).
int OpenForReading(const std::string &path);

}  // namespace vrsqcli

#endif  // VRSQCLI_OPEN_FOR_READING_H
