// Judges a folder a power loss left: judge_cli.h says how.
#include <iostream>

#include "power_loss/judge_cli.h"

int main(int argc, char** argv) {
  return power_loss::judgeMain(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                               std::cerr);
}
