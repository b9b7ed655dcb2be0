#include "password_input.h"

#include <cstdlib>
#include <fstream>

namespace vrsqcli {

bool ReadPassword(const PasswordInput &c, std::string *password, std::string *why) {
    if (!c.password.empty()) {
        *password = c.password;
        return true;
    }
    if (!c.password_file.empty()) {
        std::ifstream in(c.password_file, std::ios::binary);
        if (!in) {
            *why = "cannot read the password file " + c.password_file;
            return false;
        }
        std::getline(in, *password);
        if (!password->empty() && password->back() == '\r')
            password->pop_back();
        return true;
    }
    const char *env = c.password_env.empty() ? nullptr : getenv(c.password_env.c_str());
    if (env == nullptr) {
        *why = "no password: give --password, --password-file or set " + c.password_env;
        return false;
    }
    *password = env;
    return true;
}

}  // namespace vrsqcli
