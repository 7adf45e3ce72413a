/*
 * Builds the console for POSIX: a `TerminalConsole` that writes through `platform::writeOutput`
 * and reads from the given source.
 */
#include <utility>

#include "driver/screen_console.h"
#include "platform/terminal.h"

std::unique_ptr<Console> openScreenConsole(LineSource input, TerminalConsole::Options options) {
  return std::make_unique<TerminalConsole>(platform::writeOutput, std::move(input),
                                           std::move(options));
}
