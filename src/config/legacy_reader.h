// Stage 1 of the upgrade: reading the version 1.2 configuration.
//
// The file has two sections. Section A is thirteen values read one after another: a value
// normally stands alone on its line, but a comma also ends an unquoted value, so a value
// holding a comma moves every later one on by one. Section B is the item lines, taken whole,
// up to the marker line: the first line whose first byte is ';'.
#pragma once

#include <string>
#include <string_view>

#include "config/byte_reader.h"
#include "config/legacy_config.h"
#include "platform/files.h"

// A file that must not be read as version 1.2 is refused with UpgradeError, kind kRefused, what()
// saying why as words that follow the file's name: "is already a version 2.0 configuration",
// "is cut short in line 17". This is what it says of a version 2.0 file.
inline constexpr std::string_view kAlreadyUpgraded = "is already a version 2.0 configuration";

// Reads a whole configuration from `in` into `config`.
//
// Section A's value rules: spaces and line ends before a value are skipped. A value that begins
// with a double quote runs to the next double quote (or, if there is none, to the line end),
// and whatever follows it up to the next comma or line end is dropped. Any other text value
// runs up to the next comma or line end and loses its trailing spaces; a number runs up to the
// next space, comma or line end. Section B: every line before the marker is an item, the last
// line of a file with no marker too. Bytes pass through unchanged.
//
// Refuses, having read no further than the line that shows it, for a file that
//  - is version 2.0 already: it shows two signs of it or more, of these: its first thirteen
//    lines that are not blank hold the title (= ITEMS AVAILABLE FOR PURCHASE =), BELL,
//    NOSAVINGS or YESSAVINGS, YESACCOUNTING or NOACCOUNTING (each a line of its own, in any
//    letter case); an item line ends in ",,,1"; the marker is this program's; a note after it
//    is one of this program's on what version 2.0 added. One sign alone is no proof: a version
//    1.2 value may read like a keyword;
//  - is not text: a NUL byte in the lines of section A (saved as UTF-16, when it looks so);
//  - is no configuration: a line of section A longer than any setting (512 bytes), or section A
//    not ended within the file's first 8 KiB;
//  - ends before its thirteenth value begins;
//  - is cut short: with no marker, its last item line has no line end and not the seven fields
//    of version 1.2.
void parseLegacyConfig(ByteReader& in, LegacyConfig& config);
LegacyConfig parseLegacyConfig(std::string_view text);

// True when parseLegacyConfig() refuses `text` as version 2.0 already.
bool isUpgradedConfig(std::string_view text);

// Reads the open configuration file into `config`, from its start up to the marker line.
// Throws UpgradeError: kind kSystem if it cannot be read, kRefused as parseLegacyConfig(). A
// file that is no configuration is refused having read the first 16 KiB at most; memory grows
// with the items kept, a long line taking what it holds and no more.
void readLegacyConfigFile(platform::InputFile& file, LegacyConfig& config);
