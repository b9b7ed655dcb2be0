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

// The first word of `words` that looks like an option, else the first word.
std::string FirstExtra(const std::vector<std::string> &words) {
    for (const std::string &w : words)
        if (StartsWith(w, "-") && w.size() > 1)
            return w;
    return words.empty() ? std::string() : words.front();
}

// "The following argument(s) were not expected: a b" -> {"a", "b"}.
std::vector<std::string> ExtraWords(const std::string &message) {
    std::vector<std::string> words;
    size_t colon = message.find(": ");
    std::string rest = colon == std::string::npos ? message : message.substr(colon + 2);
    for (size_t at = 0; at < rest.size();) {
        size_t end = rest.find(' ', at);
        if (end == std::string::npos)
            end = rest.size();
        if (end > at)
            words.push_back(rest.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// "-p: unknown option" with what may have been meant: the commands take
// long options only, so a short one is matched against their first letter;
// a word that looks like a file name is pointed to the way to give one.
std::string UnknownOption(const CLI::App &command, const std::string &word) {
    std::string reason = word + ": unknown option";
    std::vector<std::string> like;
    if (word.size() >= 2 && word[1] != '-') {
        for (const CLI::Option *o : command.get_options()) {
            for (const std::string &name : o->get_lnames())
                if (name[0] == word[1] && name != "help")
                    like.push_back("--" + name);
        }
    }
    if (!like.empty() && word.size() == 2) {
        reason += " (did you mean ";
        for (size_t i = 0; i < like.size(); ++i)
            reason += (i == 0 ? "" : i + 1 == like.size() ? " or " : ", ") + like[i];
        return reason + "?)";
    }
    bool positional = false;
    for (const CLI::Option *o : command.get_options())
        positional = positional || o->get_positional();
    if (positional && word.find_first_of("./") != std::string::npos)
        reason += " (a file of that name: ./" + word + ")";
    return reason;
}

}  // namespace

CLI::Validator WholeNumber(long long min, long long max) {
    std::string range = "not from " + std::to_string(min) + " to " + std::to_string(max);
    return CLI::Validator(
        [min, max, range](std::string &value) -> std::string {
            // A minus sign is read even where none is allowed, so that -1
            // is said to be out of range rather than no number.
            size_t i = value.size() > 0 && value[0] == '-' ? 1 : 0;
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

CLI::Validator OneOf(const std::vector<std::string> &values) {
    std::string listed, expected;
    for (size_t i = 0; i < values.size(); ++i) {
        listed += (i == 0 ? "" : ",") + values[i];
        expected += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + values[i];
    }
    return CLI::Validator(
        [values, expected](std::string &value) -> std::string {
            for (const std::string &v : values)
                if (value == v)
                    return "";
            return "not " + expected;
        },
        "{" + listed + "}");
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
    const CLI::App &command = *Innermost(app);
    if (dynamic_cast<const CLI::ExtrasError *>(&error) != nullptr) {
        std::string extra = FirstExtra(ExtraWords(message));
        if (StartsWith(extra, "-"))
            return UnknownOption(command, extra);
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
        // An unknown option is why a required value went missing as often
        // as not ("inspect -x.msg"): it is the better reason.
        std::string unknown = FirstExtra(command.remaining());
        if (StartsWith(unknown, "-"))
            return UnknownOption(command, unknown);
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

std::string CommandPath(const CLI::App &app) {
    std::string command = app.get_name();
    for (const CLI::App *sub = &app; !sub->get_subcommands().empty();) {
        sub = sub->get_subcommands().front();
        command += " " + sub->get_name();
    }
    return command;
}

int ReportUsageError(const CLI::App &app, const std::string &reason) {
    std::cerr << app.get_name() << ": " << reason << " (see " << CommandPath(app) << " --help)\n";
    return kUsageError;
}

int Parse(CLI::App &app, int argc, char **argv) {
    try {
        app.parse(argc, argv);
        return -1;
    } catch (const CLI::Success &e) {  // --help, --version
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        return ReportUsageError(app, UsageReason(app, e));
    }
}

}  // namespace vrsq_cli
