// The values of a version 1.2 configuration, in the order of the file.
#pragma once

#include <array>
#include <string>

#include "config/item_lines.h"

struct LegacyConfig {
  std::string bbsName;
  std::string carried2;
  std::string carried3;
  std::string carried4;
  std::string conference;
  // Four numbers that version 2.0 no longer has. Kept as the text read: they are never used.
  std::array<std::string, 4> retiredNumbers;
  std::string creditCards;
  std::string timeToAdd;
  std::string advancedChecking;
  std::string salesTax;
  ItemLines items;

  bool operator==(const LegacyConfig&) const = default;
};
