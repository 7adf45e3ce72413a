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
  bool lfCrLineEnds = false;     // it had LF CR line ends, each read as one

  bool operator==(const FileTraits&) const = default;
};

// What reading took away from a value of the settings beyond the delimiters that end it.
enum class TakenAway {
  kNothing,
  kQuotes,          // the double quotes around it
  kOpeningQuote,    // an opening double quote whose line has no closing one
  kQuotesAndAfter,  // the quotes around it and what followed them up to the delimiter
};

// Where a value of the settings was read, for the list of what the upgrade changes.
struct ValueOrigin {
  std::size_t line = 0;  // the line of the file that holds it, counted from 1
  TakenAway takenAway = TakenAway::kNothing;

  bool operator==(const ValueOrigin&) const = default;
};

inline constexpr std::size_t kLegacyValues = 13;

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
  // Of each of the thirteen values above, in the order of the file.
  std::array<ValueOrigin, kLegacyValues> origins;
  ItemLines items;
  // Counted as they were read, while their bytes are at hand: the notes below the completion
  // need no pass over a million items of their own.
  std::size_t itemsWithoutSevenFields = 0;
  FileTraits traits;

  bool operator==(const LegacyConfig&) const = default;
};
