// The users the simulated platform lets log in.
#ifndef PLATFORM_SIM_USERS_TABLE_H
#define PLATFORM_SIM_USERS_TABLE_H

#include <cstddef>
#include <map>
#include <string>

#include "simulator.h"

namespace simulator {

// User name to the text expected in the UserPwd field: the first 12
// characters of the user's encrypted password. The table never holds a
// password in the clear.
using UsersTable = std::map<std::string, std::string>;

// What a users file may hold: a table of some thousand users fits with
// room to spare.
constexpr size_t kUsersFileMax = 1 << 20;
constexpr size_t kUsersLineMax = 256;

// Reads a users file (format in simulator.h). False, with the file and
// line in `error`, when it cannot be read, is not a regular file, is larger
// than kUsersFileMax bytes or a line does not fit (kUsersLineMax bytes at
// most).
bool LoadUsersFile(const std::string &path, UsersTable *table, std::string *error);

// The table the simulator serves: the users file when the configuration
// names one, else the demo user alone (its password encrypted here).
bool LoadUsers(const SimConfig &config, UsersTable *table, std::string *error);

// Whether a request's UserID and UserPwd fields (trimmed) name a user of the
// table with that password: UserPwd must hold the first 12 characters of the
// entry's encrypted password, as a client that connected with that user and
// password sends them. The one place the login is decided.
bool CredentialsMatch(const UsersTable &table, const char *user_id, const char *user_pwd);

}  // namespace simulator

#endif  // PLATFORM_SIM_USERS_TABLE_H
