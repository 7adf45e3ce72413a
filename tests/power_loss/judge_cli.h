// The command line of power_loss_judge, which the power-loss test's checker runs on each state
// it has mounted:
//
//   power_loss_judge FOLDER --old FILE --new-config FILE --new-list FILE [--earlier FILE]...
//                    [--clean] [--undo]
//
// prints one line, folder_judge.h's verdict: "old" or "new" (exit 0), or "broken: <reasons>"
// (exit 1). A command line it does not take, or an expected file it cannot read, is said on
// `err` with exit 2: that is the checker's fault, not the state's.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace power_loss {

// `args` without the program's name.
int judgeMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace power_loss
