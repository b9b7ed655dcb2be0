#include "users_table.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "vrsqcrypt.h"
#include "vrsqwire/msg_header.h"

namespace simulator {
namespace {

constexpr size_t kUserWidth = vrsqwire::kUserID.width;
constexpr size_t kPasswordWidth = vrsqwire::kUserPwd.width;
constexpr size_t kEncryptedMax = VRSQCRYPT_MAX_OUTPUT;

}  // namespace

bool ValidUsersFileUser(const std::string &user, std::string *why) {
    std::string reason;
    if (user.empty()) {
        reason = "empty";
    } else if (user.size() > kUserWidth) {
        reason = "longer than " + std::to_string(kUserWidth) + " characters";
    } else if (user[0] == '#') {
        reason = "starts with '#', which a users file reads as a comment";
    } else {
        for (unsigned char c : user)
            if (isspace(c))
                reason = "holds a blank (a space, a tab or a line end), which a users file cannot";
    }
    if (why != nullptr)
        *why = reason;
    return reason.empty();
}

bool LoadUsersFile(const std::string &path, UsersTable *table, std::string *error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read users file " + path;
        return false;
    }
    table->clear();
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream fields(line);
        std::string user, encrypted, extra;
        if (!(fields >> user) || user[0] == '#')
            continue;
        if (!(fields >> encrypted) || (fields >> extra) || !ValidUsersFileUser(user, nullptr) ||
            encrypted.size() < kPasswordWidth || encrypted.size() > kEncryptedMax) {
            *error = path + ":" + std::to_string(number) +
                     ": expected \"<user> <encrypted password>\", a user of at most 8 characters "
                     "and the 12 to 32 characters of its encrypted password";
            return false;
        }
        (*table)[user] = encrypted.substr(0, kPasswordWidth);
    }
    return true;
}

bool LoadUsers(const SimConfig &config, UsersTable *table, std::string *error) {
    if (!config.users_file.empty())
        return LoadUsersFile(config.users_file, table, error);
    table->clear();
    char encrypted[kPasswordWidth + 1] = {};
    if (EncryptPassword(config.demo_user.c_str(), config.demo_password.c_str(), encrypted,
                        static_cast<int>(kPasswordWidth)) != 0) {
        *error = "cannot encrypt the demo user's password";
        return false;
    }
    (*table)[config.demo_user] = encrypted;
    return true;
}

bool CredentialsMatch(const UsersTable &table, const char *user_id, const char *user_pwd) {
    auto entry = table.find(user_id);
    return entry != table.end() && entry->second == user_pwd;
}

}  // namespace simulator
