// The values of a version 1.2 configuration, in the order of the file.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "config/item_fields.h"
#include "config/item_lines.h"

// What reading saw of the file as a whole, beyond its values: for the notes below the
// completion.
struct FileTraits {
  bool utf8Mark = false;         // it began with a UTF-8 byte-order mark, which was dropped
  bool beyondAscii = false;      // after that mark, its values and items hold bytes from 0x80 on
  bool doubledLineEnds = false;  // it had CR CR LF line ends, each read as one

  bool operator==(const FileTraits&) const = default;
};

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
  // Counted as they were read, while their bytes are at hand: the notes below the completion
  // need no pass over a million items of their own.
  std::size_t itemsWithoutSevenFields = 0;
  FileTraits traits;

  bool operator==(const LegacyConfig&) const = default;
};
