// vrsqcli encrypt: the line a simulated platform's users file holds for a
// user, "<user> <encrypted password>", so that no users file keeps a
// password in the clear.
#ifndef VRSQCLI_ENCRYPT_H
#define VRSQCLI_ENCRYPT_H

#include <ostream>
#include <string>

#include "password_input.h"
#include "vrsqwire/msg_header.h"

namespace vrsqcli {

// The longest user: the request header's UserID field.
constexpr size_t kUserMax = vrsqwire::kUserID.width;

// 0 with the line on `out`; 2 with the reason on `err` when the password
// cannot be read or the user is one a users file cannot hold
// (simulator::ValidUsersFileUser: 1 to kUserMax characters, no blank, no
// '#' first).
int RunEncrypt(const std::string &user, const PasswordInput &input, std::ostream &out,
               std::ostream &err);

}  // namespace vrsqcli

#endif  // VRSQCLI_ENCRYPT_H
