// What every upgrade stage shares: its contract, its first step and its way of failing.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/legacy_config.h"
#include "driver/console.h"

// One step of the upgrade. The first stage fills the record; the later ones only read it.
using UpgradeStage = void (*)(Console& console, LegacyConfig& config);

// Shows a stage's progress line, yellow, and leaves the colours for ordinary text.
void beginStage(Console& console, std::string_view progressLine);

// A stage that cannot finish throws this; the driver shows `lines` as its error screen, the
// first after the word "ERROR " and the rest indented under it.
class UpgradeError : public std::runtime_error {
 public:
  explicit UpgradeError(std::vector<std::string> lines);
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};
