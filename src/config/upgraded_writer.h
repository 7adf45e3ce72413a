// Stage 2 of the upgrade: the version 2.0 configuration, put in place of the old one.
//
// The new file is thirteen setting lines (the values that carry over and the new fixed
// settings), each item line followed by ",,,1" (empty secondary levels, income account 1), and
// the notes block whose first line is the marker that ends the items.
#pragma once

#include <array>
#include <string_view>

#include "config/legacy_config.h"
#include "config/line_writer.h"

// What every item line gets: empty secondary levels, income account 1.
inline constexpr std::string_view kItemExtension = ",,,1";

// The notes that follow the items and explain each line of the file.
extern const std::array<std::string_view, 43> kNotesBlock;

// Writes the lines of the version 2.0 file: every value exactly as held.
void writeUpgradedLines(const LegacyConfig& config, LineWriter& out);
