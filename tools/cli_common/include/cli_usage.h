// The command lines of vrsqcli and vrsq-platform-sim: argument checks whose
// failures name the option and what it expects, and one exit status for every
// usage error.
//
// A usage error (an unknown option or command, a missing or malformed value,
// a missing required option) prints one line on standard error,
//   "<program>: <option>: <what it expects> (see <program> [command] --help)"
// and the program exits with kUsageError. --help and --version print to
// standard output and exit with 0.
#ifndef VRSQ_CLI_USAGE_H
#define VRSQ_CLI_USAGE_H

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace vrsq_cli {

constexpr int kUsageError = 2;

// A whole decimal number from `min` to `max` ("not a number", "not from 0 to
// 65535"): no sign unless min < 0, no blanks, no exponent.
CLI::Validator WholeNumber(long long min, long long max);

// A whole number from 0 up (`min` >= 0) refuses a negative one as out of
// its range, not as "not a number".

// A TCP port: a whole number from 0 to 65535.
CLI::Validator Port();

// A text of 1 to `max` bytes.
CLI::Validator Text(size_t max);

// One of `values` ("not embedded or nats"); the help shows "{embedded,nats}".
CLI::Validator OneOf(const std::vector<std::string> &values);

// A file that exists and is no directory.
CLI::Validator ReadableFile();

// The one-line reason for a parse error, from what the parser reports.
std::string UsageReason(const CLI::App &app, const CLI::ParseError &error);

// The command the parser was in, with the program: "vrsqcli request".
std::string CommandPath(const CLI::App &app);

// Prints the usage error line for `reason`, as Parse does, for a problem
// found after parsing (a setting from the environment); returns kUsageError.
int ReportUsageError(const CLI::App &app, const std::string &reason);

// Parses the command line. Returns -1 when the program goes on; otherwise
// the status to exit with: 0 after --help or --version, kUsageError after a
// usage error (its line printed on standard error).
int Parse(CLI::App &app, int argc, char **argv);

}  // namespace vrsq_cli

#endif  // VRSQ_CLI_USAGE_H
