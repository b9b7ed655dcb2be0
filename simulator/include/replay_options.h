// The replay options of the programs that run the simulated platform
// (vrsq-platform-sim, vrsqcli serve), added to their command lines alike.
#ifndef VRSQSIM_REPLAY_OPTIONS_H
#define VRSQSIM_REPLAY_OPTIONS_H

#include <CLI/CLI.hpp>

#include "replay_settings.h"

namespace simulator {

// Adds --replay FILE..., --match, --after-last, --unmatched-retcode and
// --strict, which fill `settings`; the last four need --replay.
void AddReplayOptions(CLI::App *app, ReplaySettings *settings);

}  // namespace simulator

#endif  // VRSQSIM_REPLAY_OPTIONS_H
