#include "support/program.h"

std::string programPath() { return TOLLVANE_BINARY; }

std::vector<std::string> programUnderStrace(std::vector<std::string> straceOptions,
                                            const std::string& report) {
  // LeakSanitizer cannot run under ptrace; a sanitizer build must not fail for that alone.
  std::vector<std::string> command = {"strace", "-f", "-o",
                                      report,   "-E", "ASAN_OPTIONS=detect_leaks=0"};
  command.insert(command.end(), straceOptions.begin(), straceOptions.end());
  command.push_back(programPath());
  return command;
}
