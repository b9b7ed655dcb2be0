/*
 * Takes the password from the first source that is not empty, and does not try the next one when a
 * chosen file cannot be read.
 */
#include "password_input.h"

#include <cstdlib>

#include "file_input.h"

namespace vrsqcli {

bool ReadPassword(const PasswordInput &c, std::string *password, std::string *why) {
    if (!c.password.empty()) {
        *password = c.password;
        return true;
    }
    if (!c.password_file.empty()) {
        std::string text;
        if (!ReadWholeFile(c.password_file, "the password file", &text, why))
            return false;
        *password = text.substr(0, text.find('\n'));
        // Drops the CR of a CR LF line end: "abc\r\n" gives "abc".
        if (!password->empty() && password->back() == '\r')
            password->pop_back();
        text.assign(text.size(), '\0');
        return true;
    }
    const char *env = c.password_env.empty() ? nullptr : getenv(c.password_env.c_str());
    // Only an unset variable fails; one set to nothing gives an empty password.
    if (env == nullptr) {
        *why = "no password: give --password, --password-file or set " + c.password_env;
        return false;
    }
    *password = env;
    return true;
}

}  // namespace vrsqcli
