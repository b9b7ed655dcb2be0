#include "usage.h"

#include "terminal_text.h"

namespace {

// What an option or argument expects, for the reason given when it is
// missing or malformed: its description in the help.
std::string Expects(const CLI::Option &option) {
    std::string text = option.get_description();
    if (!text.empty()) {
        text[0] = static_cast<char>(tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

// The option the parser's message is about: its messages start with the
// option's name and a colon.
const CLI::Option *OptionNamed(const CLI::App &command, const std::string &what) {
    for (const CLI::Option *option : command.get_options()) {
        const std::string name = option->get_name();
        if (!name.empty() && what.compare(0, name.size() + 1, name + ":") == 0) {
            return option;
        }
    }
    return nullptr;
}

// "show: " for a subcommand, nothing for the tool itself.
std::string Prefix(const CLI::App &command) {
    return command.get_parent() == nullptr ? std::string() : command.get_name() + ": ";
}

}  // namespace

std::string UsageReason(const CLI::App &command, const CLI::ParseError &error) {
    const std::string prefix = Prefix(command);
    if (dynamic_cast<const CLI::RequiredError *>(&error) != nullptr) {
        for (const CLI::Option *option : command.get_options()) {
            if (option->get_required() && option->count() == 0) {
                return prefix + "missing " + option->get_name() + " (" + Expects(*option) + ")";
            }
        }
    }
    const std::string what = error.what();
    if (const CLI::Option *option = OptionNamed(command, what)) {
        const std::string name = option->get_name();
        if (what.find("At Most") != std::string::npos) {
            return prefix + name + ": given more than once";
        }
        return prefix + name + ": missing value (" + Expects(*option) + ")";
    }
    // Any other refusal: the parser's own words, escaped.
    return prefix + EscapeForTerminal(what);
}

std::string ExtraArgumentReason(const CLI::App &command) {
    const std::vector<std::string> extras = command.remaining();
    const std::string prefix = Prefix(command);
    for (const std::string &extra : extras) {
        if (extra.size() > 1 && extra[0] == '-') {
            return prefix + "unknown option " + EscapeForTerminal(extra);
        }
    }
    if (!extras.empty()) {
        return prefix + "unexpected argument '" + EscapeForTerminal(extras.front()) + "'";
    }
    return "";
}
