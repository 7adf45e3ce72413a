// Stage 2 of the upgrade: the version 2.0 configuration, put in place of the old one.
//
// The new file is thirteen setting lines (the values that carry over and the new fixed
// settings), each item line followed by ",,,1" (empty secondary levels, income account 1), and
// the notes block whose first line is the marker that ends the items.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "config/legacy_config.h"
#include "config/line_writer.h"

// What every item line gets: empty secondary levels, income account 1.
inline constexpr std::string_view kItemExtension = ",,,1";

// A setting of either file: a value of the old file carried over to a line of the new one, a
// value of the old file dropped, or a fixed setting added.
struct SettingRow {
  std::size_t oldValue;      // the value of the old file, 1 to 13 in its order; 0 for none
  std::size_t newLine;       // its line in the new file, 1 to 13; 0 for none
  std::string_view fixed;    // the text of a setting added
  std::string_view meaning;  // what a setting added is for
};

constexpr SettingRow carried(std::size_t oldValue, std::size_t newLine) {
  return {oldValue, newLine, {}, {}};
}
constexpr SettingRow dropped(std::size_t oldValue) { return {oldValue, 0, {}, {}}; }
constexpr SettingRow added(std::size_t newLine, std::string_view fixed, std::string_view meaning) {
  return {0, newLine, fixed, meaning};
}

// The settings of both files, in the order of both. The new file's settings are written from
// this table, and the list of what the upgrade changes is read from it: the two cannot disagree.
inline constexpr SettingRow kSettings[] = {
    carried(1, 1),
    carried(2, 2),
    carried(3, 3),
    carried(4, 4),
    added(5, "= ITEMS AVAILABLE FOR PURCHASE =", "title"),
    carried(5, 6),
    dropped(6),
    dropped(7),
    dropped(8),
    dropped(9),
    added(7, "BELL", "sysop notification"),
    added(8, "NOSAVINGS", "savings accounts"),
    added(9, "YESACCOUNTING", "built-in accounting"),
    carried(10, 10),
    carried(11, 11),
    carried(12, 12),
    carried(13, 13),
};
inline constexpr std::size_t kNewSettingLines = 13;

// Value `number` (1 to 13) of the old file, as read.
std::string_view oldValue(const LegacyConfig& config, std::size_t number);

// The notes that follow the items and explain each line of the file.
extern const std::array<std::string_view, 43> kNotesBlock;

// Writes the lines of the version 2.0 file: every value exactly as held.
void writeUpgradedLines(const LegacyConfig& config, LineWriter& out);
