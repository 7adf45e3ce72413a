// Replays the log of a recorded run's disk writes: log_replay_cli.h says how.
#include <iostream>

#include "power_loss/log_replay_cli.h"

int main(int argc, char** argv) {
  return power_loss::logReplayMain(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                   std::cerr);
}
