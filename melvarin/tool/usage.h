// The one-line reason melvarin-tool gives for a command line it cannot use.
#ifndef MELVARIN_TOOL_USAGE_H
#define MELVARIN_TOOL_USAGE_H

#include <CLI/CLI.hpp>
#include <string>

// The exit status of every usage error.
constexpr int kUsageError = 2;

// Says what is wrong with the command line of `command` (the subcommand the
// parser was in) that made it throw `error`: the option or argument by its
// name, and what it expects.
std::string UsageReason(const CLI::App &command, const CLI::ParseError &error);

// Says which of `command`'s leftover arguments was not expected (an unknown
// option or one argument too many), or "" when none was left over.
std::string ExtraArgumentReason(const CLI::App &command);

#endif
