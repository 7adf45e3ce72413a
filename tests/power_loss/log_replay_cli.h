// The command line of log_replay, which the power-loss test's scripts call:
//
//   log_replay verify LOG IMAGE
//       replays every entry of LOG on a zeroed disk of IMAGE's size: exit 0 if that gives IMAGE
//       byte for byte, else 1, naming the first byte that differs;
//   log_replay states LOG [--bound N] [--samples N] [--seed S] [--tear BYTES]
//       the states to check (crash_states.h), one a line: "<id> <after-end> <description>";
//   log_replay build LOG ID IMAGE --size BYTES
//       writes the disk of state ID to IMAGE, created or truncated: zeros, and only the
//       state's pieces written.
// Any error (a log it cannot parse, a file it cannot read or write, an id or option it does not
// know) is said on `err` and ends it with status 2.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace power_loss {

// `args` without the program's name.
int logReplayMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace power_loss
