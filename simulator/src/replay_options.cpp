/*
 * Declares the command line options of the replay and has the parser store their values in a
 * ReplaySettings. The other options each need --replay and are refused without it. The callbacks
 * and bindings keep the `settings` pointer, so the object must still exist when the command line
 * is parsed, which happens after this code has run.
 */
#include "replay_options.h"

#include <string>
#include <vector>

#include "cli_usage.h"

namespace simulator {
namespace {

// A value among `names` ("not one of content, order").
CLI::Validator OneOf(std::vector<std::string> names) {
    // The same names joined in two ways: for content and order, `list` is "content, order" for the
    // error message and `choices` is "content|order" for the help.
    std::string list, choices;
    for (const std::string &n : names) {
        list += (list.empty() ? "" : ", ") + n;
        choices += (choices.empty() ? "" : "|") + n;
    }
    // The lambda captures copies, since the validator is used long after this function has
    // returned. An empty string means the value is accepted.
    return CLI::Validator(
        [names, list](std::string &value) -> std::string {
            for (const std::string &n : names)
                if (value == n)
                    return "";
            return "not one of " + list;
        },
        choices);
}

}  // namespace

void AddReplayOptions(CLI::App *app, ReplaySettings *settings) {
    CLI::Option *replay =
        app->add_option("--replay", settings->trace_files,
                        "answer as these trace files (\"%p.dat\", the client's trace option)\n"
                        "recorded, instead of by the simulator's own rules")
            ->check(vrsq_cli::ReadableFile())
            ->expected(1, -1);
    app->add_option_function<std::string>(
           "--match",
           [settings](const std::string &v) {
               // The check below lets only the two names through, so anything but "order" is
               // "content" here. The default_str is text for the help and sets nothing: without
               // the option, settings->match keeps the value it came with.
               settings->match = v == "order" ? ReplayMatch::InOrder : ReplayMatch::ByContent;
           },
           "content: a request gets the answer recorded for the same header (but\n"
           "SerialNo, MacAddr and the password) and body, its nth occurrence the nth;\n"
           "order: the nth request gets the nth recorded answer when its function is\n"
           "the recorded one's")
        ->check(OneOf({"content", "order"}))
        ->default_str("content")
        ->needs(replay);
    app->add_option_function<std::string>(
           "--after-last",
           [settings](const std::string &v) { settings->fail_after_last = v == "fail"; },
           "a request that comes more often than recorded: repeat the last recorded\n"
           "answer, or fail (it then matches nothing)")
        ->check(OneOf({"repeat", "fail"}))
        ->default_str("repeat")
        ->needs(replay);
    // capture_default_str takes the default for the help from the field as it is now, so the
    // settings must hold their defaults before this call.
    app->add_option("--unmatched-retcode", settings->unmatched_ret_code,
                    "RetCode of the empty answer to a request that matches nothing")
        ->check(vrsq_cli::WholeNumber(-99999, 999999))
        ->capture_default_str()
        ->needs(replay);
    app->add_flag("--strict", settings->strict,
                  "stop with exit status 1 at the first request that matches nothing (for CI)")
        ->needs(replay);
}

}  // namespace simulator
