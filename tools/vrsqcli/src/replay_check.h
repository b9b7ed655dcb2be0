// vrsqcli replay-check: the requests a trace recorded sent again to a live
// platform, and its answers compared with the recorded ones.
//
// The trace is read as replay reads it (replay_settings.h): its damaged
// records are reported on standard error and skipped. Each recorded request
// goes out as recorded, in order, except its password field, which the
// trace masks: it carries what a login carries, the first 12 characters of
// the connection's encrypted password. Logins and logouts are not sent
// again: the connection makes its own with --user. A request sent one way is
// sent and not waited for. The whole answer is received (each fragment
// waited for up to --timeout seconds) and compared with the recorded
// packets field by field, by the rules of replay_rules.h; a recorded answer
// that is not complete (the trace kept its first packets only) is compared
// over those. A request recorded without an answer agrees when none comes.
#ifndef VRSQCLI_REPLAY_CHECK_H
#define VRSQCLI_REPLAY_CHECK_H

#include <ostream>
#include <string>
#include <vector>

#include "connection_options.h"
#include "recorded_exchanges.h"

namespace vrsqcli {

struct ReplayCheckConfig : ConnectionOptions {
    std::string trace;  // the trace file
};

// The differences between the answer recorded for `recorded` and the
// packets `answered` (`received` false when no whole answer came), one line
// each; empty when they agree.
std::vector<std::string> AnswerDifferences(const simulator::RecordedExchange &recorded,
                                           const std::vector<std::string> &answered, bool received);

// Checks the options, reads the password and the trace, connects, sends the
// trace's requests and compares their answers, printing one line per
// request (with its differences below it) and a summary on `out`. 0 when
// every answer agrees; 1 when one differs, or when the connection fails
// (the reason on `err`); 2 when an option is refused or the password or the
// trace cannot be read (nothing is connected then). The password is never
// printed.
int RunReplayCheck(const ReplayCheckConfig &config, std::ostream &out, std::ostream &err);

}  // namespace vrsqcli

#endif  // VRSQCLI_REPLAY_CHECK_H
