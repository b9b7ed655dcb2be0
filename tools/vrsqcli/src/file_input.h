// Reading a whole input file for a command: one error path for a file that
// is missing, unreadable or a directory.
#ifndef VRSQCLI_FILE_INPUT_H
#define VRSQCLI_FILE_INPUT_H

#include <string>

namespace vrsqcli {

// Reads all of `path` into `bytes`. False, with "cannot read <what> <path>:
// <the system's reason>" in `why`, when it cannot be opened or read or is a
// directory.
bool ReadWholeFile(const std::string &path, const std::string &what, std::string *bytes,
                   std::string *why);

}  // namespace vrsqcli

#endif  // VRSQCLI_FILE_INPUT_H
