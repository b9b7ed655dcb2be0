#include "replay_options.h"

#include <map>

#include "cli_usage.h"

namespace simulator {

void AddReplayOptions(CLI::App *app, ReplaySettings *settings) {
    CLI::Option *replay =
        app->add_option("--replay", settings->trace_files,
                        "answer as these trace files (\"%p.dat\", the client's trace option)\n"
                        "recorded, instead of by the simulator's own rules")
            ->check(vrsq_cli::ReadableFile())
            ->expected(1, -1);
    const std::map<std::string, ReplayMatch> matches = {{"content", ReplayMatch::ByContent},
                                                        {"order", ReplayMatch::InOrder}};
    app->add_option("--match", settings->match,
                    "content: a request gets the answer recorded for the same header (but\n"
                    "SerialNo, MacAddr and the password) and body, its nth occurrence the nth;\n"
                    "order: the nth request gets the nth recorded answer when its function is\n"
                    "the recorded one's")
        ->transform(CLI::CheckedTransformer(matches))
        ->default_str("content")
        ->needs(replay);
    const std::map<std::string, bool> after_last = {{"repeat", false}, {"fail", true}};
    app->add_option("--after-last", settings->fail_after_last,
                    "a request that comes more often than recorded: repeat the last recorded\n"
                    "answer, or fail (it then matches nothing)")
        ->transform(CLI::CheckedTransformer(after_last))
        ->default_str("repeat")
        ->needs(replay);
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
