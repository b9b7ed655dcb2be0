/*
 * Checks the user, reads the password and writes the users file line, returning 2 at the first
 * step that fails.
 */
#include "encrypt.h"

#include "simulator.h"
#include "vrsqcrypt.h"

namespace vrsqcli {

int RunEncrypt(const std::string &user, const PasswordInput &input, std::ostream &out,
               std::ostream &err) {
    std::string refused;
    if (!simulator::ValidUsersFileUser(user, &refused)) {
        err << "vrsqcli encrypt: --user: " << refused << "\n";
        return 2;
    }
    std::string password, why;
    if (!ReadPassword(input, &password, &why)) {
        err << "vrsqcli encrypt: " << why << "\n";
        return 2;
    }
    // Zero-filled and one byte longer than the limit passed on, which leaves room for the
    // terminator.
    char encrypted[VRSQCRYPT_MAX_OUTPUT + 1] = {};
    int rc = EncryptPassword(user.c_str(), password.c_str(), encrypted, VRSQCRYPT_MAX_OUTPUT);
    // Done before `rc` is tested, so the failure path blanks the password too.
    password.assign(password.size(), '\0');
    if (rc != 0) {
        err << "vrsqcli encrypt: the password cannot be encrypted\n";
        return 2;
    }
    out << user << ' ' << encrypted << "\n";
    return 0;
}

}  // namespace vrsqcli
