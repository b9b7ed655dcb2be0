#include "cli_usage.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace vrsq_cli {
namespace {

bool StartsWith(const std::string &s, const char *prefix) {
    return s.compare(0, strlen(prefix), prefix) == 0;
}

// The innermost command that was parsed: where the error belongs.
const CLI::App *Innermost(const CLI::App &app) {
    for (const CLI::App *sub : app.get_subcommands())
        return Innermost(*sub);
    return &app;
}

// "The following argument(s) were not expected: a b" -> "a".
std::string FirstExtra(const std::string &message) {
    size_t colon = message.find(": ");
    if (colon == std::string::npos)
        return message;
    std::string rest = message.substr(colon + 2);
    return rest.substr(0, rest.find(' '));
}

}  // namespace

CLI::Validator WholeNumber(long long min, long long max) {
    std::string range = "not from " + std::to_string(min) + " to " + std::to_string(max);
    return CLI::Validator(
        [min, max, range](std::string &value) -> std::string {
            size_t i = value.size() > 0 && value[0] == '-' && min < 0 ? 1 : 0;
            if (i == value.size())
                return "not a number";
            for (size_t k = i; k < value.size(); ++k)
                if (value[k] < '0' || value[k] > '9')
                    return "not a number";
            errno = 0;
            long long n = strtoll(value.c_str(), nullptr, 10);
            if (errno == ERANGE || n < min || n > max)
                return range;
            return "";
        },
        "NUMBER");
}

CLI::Validator Port() {
    return WholeNumber(0, 65535);
}

CLI::Validator Text(size_t max) {
    return CLI::Validator(
        [max](std::string &value) -> std::string {
            if (value.empty())
                return "empty";
            if (value.size() > max)
                return "longer than " + std::to_string(max) + " characters";
            return "";
        },
        "TEXT");
}

CLI::Validator ReadableFile() {
    return CLI::Validator(
        [](std::string &value) -> std::string {
            struct stat st;
            if (stat(value.c_str(), &st) != 0)
                return "cannot read " + value + ": " + strerror(errno);
            if (S_ISDIR(st.st_mode))
                return value + " is a directory, not a file";
            return "";
        },
        "FILE");
}

std::string UsageReason(const CLI::App &app, const CLI::ParseError &error) {
    const std::string message = error.what();
    if (dynamic_cast<const CLI::ExtrasError *>(&error) != nullptr) {
        std::string extra = FirstExtra(message);
        if (StartsWith(extra, "-"))
            return extra + ": unknown option";
        if (Innermost(app) == &app && app.get_require_subcommand_min() > 0)
            return extra + ": unknown command";
        return extra + ": unexpected argument";
    }
    if (dynamic_cast<const CLI::RequiredError *>(&error) != nullptr) {
        if (StartsWith(message, "A subcommand")) {
            std::vector<std::string> left = app.remaining();
            if (!left.empty())
                return left.front() +
                       (StartsWith(left.front(), "-") ? ": unknown option" : ": unknown command");
            return "no command given";
        }
        size_t is = message.find(" is required");
        return message.substr(0, is) + ": missing (required)";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&error) != nullptr) {
        // "--port: 1 required NUMBER missing", "--port: At Most 1 required but received 2"
        std::string name = message.substr(0, message.find(':'));
        if (message.find("At Most") != std::string::npos)
            return name + ": given more than once";
        return name + ": missing value";
    }
    if (dynamic_cast<const CLI::ExcludesError *>(&error) != nullptr) {
        size_t ex = message.find(" excludes ");
        return message.substr(0, ex) + ": not together with " + message.substr(ex + 10);
    }
    if (dynamic_cast<const CLI::ConversionError *>(&error) != nullptr) {
        size_t colon = message.find(": "), eq = message.find(" = ");
        if (colon != std::string::npos && eq != std::string::npos && eq > colon) {
            // Options with a value are checked before conversion: this is a flag.
            return message.substr(colon + 2, eq - colon - 2) + ": takes no value (or true, false)";
        }
    }
    return message;  // validation errors read "--option: what it expects"
}

int Parse(CLI::App &app, int argc, char **argv) {
    try {
        app.parse(argc, argv);
        return -1;
    } catch (const CLI::Success &e) {  // --help, --version
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::string command = app.get_name();
        for (const CLI::App *sub = &app; !sub->get_subcommands().empty();) {
            sub = sub->get_subcommands().front();
            command += " " + sub->get_name();
        }
        std::cerr << app.get_name() << ": " << UsageReason(app, e) << " (see " << command
                  << " --help)\n";
        return kUsageError;
    }
}

}  // namespace vrsq_cli
