/*
 * Loads the users the simulated platform accepts and checks credentials against them. The table
 * comes from a users file or holds the demo user alone, and keeps passwords in the clear.
 * CredentialsMatch encrypts the stored password for each check and compares the result with what
 * the client sent.
 */
#include "users_table.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "vrsqcrypt.h"

namespace platform_sim {
namespace {

constexpr size_t kUserWidth = 8;
constexpr size_t kPasswordWidth = 12;

}  // namespace

bool LoadUsersFile(const std::string &path, UsersTable *table, std::string *error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read users file " + path;
        return false;
    }
    // Cleared only once the file is open, so an unreadable file leaves the table as it was, while
    // a bad line leaves the entries read before it.
    table->clear();
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream fields(line);
        std::string user, password, extra;
        if (!(fields >> user) || user[0] == '#')
            continue;
        // Exactly two fields are allowed; a third makes the line an error. A user listed twice
        // keeps the later password.
        if (!(fields >> password) || (fields >> extra) || user.size() > kUserWidth ||
            password.size() > kPasswordWidth) {
            *error = path + ":" + std::to_string(number) +
                     ": expected \"<user> <password>\", a user of at most 8 and a password of at "
                     "most 12 characters";
            return false;
        }
        (*table)[user] = password;
    }
    return true;
}

bool LoadUsers(const SimConfig &config, UsersTable *table, std::string *error) {
    if (!config.users_file.empty())
        return LoadUsersFile(config.users_file, table, error);
    table->clear();
    (*table)[config.demo_user] = config.demo_password;
    return true;
}

bool CredentialsMatch(const UsersTable &table, const char *user_id, const char *user_pwd) {
    auto entry = table.find(user_id);
    if (entry == table.end())
        return false;
    // The client sends the leading characters of the encrypted password;
    // the platform encrypts its own copy the same way and compares.
    char expected[kPasswordWidth + 1] = {};
    if (EncryptPassword(entry->first.c_str(), entry->second.c_str(), expected,
                        static_cast<int>(kPasswordWidth)) != 0)
        return false;
    return strcmp(expected, user_pwd) == 0;
}

}  // namespace platform_sim
