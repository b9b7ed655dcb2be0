// vrsqcli encrypt: the line a simulated platform's users file holds for a
// user, "<user> <encrypted password>", so that no users file keeps a
// password in the clear.
#ifndef VRSQCLI_ENCRYPT_H
#define VRSQCLI_ENCRYPT_H

#include <ostream>
#include <string>

#include "password_input.h"

namespace vrsqcli {

// 0 with the line on `out`; 2 with the reason on `err` when the password
// cannot be read or the user is longer than the 8 characters a request
// header carries.
int RunEncrypt(const std::string &user, const PasswordInput &input, std::ostream &out,
               std::ostream &err);

}  // namespace vrsqcli

#endif  // VRSQCLI_ENCRYPT_H
