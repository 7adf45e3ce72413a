#include "driver/stage.h"

void beginStage(Console& console, std::string_view progressLine) {
  console.setColour(kHighlightColour);
  console.writeLine(progressLine);
  console.setColour(kTextColour);
  // The line shows while the stage works, however long a large file takes.
  console.flush();
}

UpgradeError::UpgradeError(std::vector<std::string> lines)
    : std::runtime_error(lines.empty() ? std::string() : lines.front()), lines_(std::move(lines)) {}
