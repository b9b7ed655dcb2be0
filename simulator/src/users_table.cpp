/*
 * Builds the table of users who may log in and decides whether a request's credentials match it.
 * LoadUsers picks the source: a named users file, read whole by ReadBounded and then parsed line
 * by line, or a single demo entry encrypted on the spot. Both paths store a password prefix of the
 * width of the UserPwd field, so CredentialsMatch needs no more than a lookup and a string
 * comparison.
 */
#include "users_table.h"

#include <errno.h>

#include <cctype>
#include <cstring>
#include <sstream>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "vrsqcrypt.h"
#include "vrsqsys/open_file.h"
#include "vrsqwire/msg_header.h"

namespace simulator {
namespace {

constexpr size_t kUserWidth = vrsqwire::kUserID.width;
constexpr size_t kPasswordWidth = vrsqwire::kUserPwd.width;
constexpr size_t kEncryptedMax = VRSQCRYPT_MAX_OUTPUT;

// The whole file, when it is a regular file of at most kUsersFileMax bytes.
// Opened without waiting (a FIFO is refused) and read no further than the
// bound, so that a device that never ends cannot grow it.
bool ReadBounded(const std::string &path, std::string *text, std::string *error) {
    int fd =
        vrsqsys::OpenRegularFile(path.c_str(), vrsqsys::Access::kRead, vrsqsys::Links::kFollow);
    if (fd < 0) {
        *error = "cannot read users file " + path + ": " + strerror(errno);
        return false;
    }
    char chunk[4096];
    ssize_t n = 0;
    // The size is tested before each read, so the text can pass the limit by at most one chunk;
    // that excess tells a file that is too large from one of exactly kUsersFileMax bytes. A read
    // interrupted by a signal is tried again.
    while (text->size() <= kUsersFileMax &&
           ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))) {
        if (n > 0)
            text->append(chunk, static_cast<size_t>(n));
    }
    // Saved before close, which may change errno.
    int read_error = n < 0 ? errno : 0;
    close(fd);
    if (read_error != 0) {
        *error = "cannot read users file " + path + ": " + strerror(read_error);
        return false;
    }
    if (text->size() > kUsersFileMax) {
        *error =
            "users file " + path + " is larger than " + std::to_string(kUsersFileMax) + " bytes";
        return false;
    }
    return true;
}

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
    std::string text;
    if (!ReadBounded(path, &text, error))
        return false;
    // Cleared once the file is read: an unreadable file leaves the table as it was, a bad line
    // leaves the entries of the lines before it.
    table->clear();
    size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        size_t end = text.find('\n', start);
        // A last line without a line feed counts too; start then passes the end of the text and
        // the loop stops.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kUsersLineMax) {
            *error = path + ":" + std::to_string(number) + ": a line longer than " +
                     std::to_string(kUsersLineMax) + " bytes";
            return false;
        }
        std::istringstream fields(line);
        std::string user, encrypted, extra;
        if (!(fields >> user) || user[0] == '#')
            continue;
        // The stream has split at blanks and comments are skipped, so ValidUsersFileUser is left
        // to refuse names that are too long. A user listed twice keeps the later line's password.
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
    // One zeroed byte beyond the width given to EncryptPassword, so that the prefix ends as a C
    // string.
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
