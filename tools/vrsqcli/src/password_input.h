// Where a command takes a password from: the command line, a file, or an
// environment variable. The password is never printed.
#ifndef VRSQCLI_PASSWORD_INPUT_H
#define VRSQCLI_PASSWORD_INPUT_H

#include <string>

namespace vrsqcli {

struct PasswordInput {
    std::string password;       // given on the command line (visible to other users of the machine)
    std::string password_file;  // or the first line of this file
    std::string password_env = "VRSQCLI_PASSWORD";  // or this environment variable
};

// The password from the first source given, in the order above. False, with
// the reason in `why`, when none gives one.
bool ReadPassword(const PasswordInput &input, std::string *password, std::string *why);

}  // namespace vrsqcli

#endif  // VRSQCLI_PASSWORD_INPUT_H
