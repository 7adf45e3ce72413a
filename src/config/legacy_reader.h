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

// Reads a whole configuration from `in` into `config`; false if `in` ended before the thirteenth
// value began, so that some settings are missing.
//
// Section A's value rules: spaces and line ends before a value are skipped. A value that begins
// with a double quote runs to the next double quote (or, if there is none, to the line end),
// and whatever follows it up to the next comma or line end is dropped. Any other text value
// runs up to the next comma or line end and loses its trailing spaces; a number runs up to the
// next space, comma or line end. Section B: every line before the marker is an item, the last
// line of a file with no marker too. Bytes pass through unchanged.
bool parseLegacyConfig(ByteReader& in, LegacyConfig& config);
LegacyConfig parseLegacyConfig(std::string_view text);

// True when lines 8 and 9, blanks around them aside, are version 2.0's keywords (NOSAVINGS or
// YESSAVINGS, then YESACCOUNTING or NOACCOUNTING, in any letter case): the file has been
// upgraded already, and reading it as version 1.2 would corrupt it.
bool isUpgradedConfig(ByteReader& in);

// Reads the open configuration file into `config`, from its start up to the marker line.
// Throws UpgradeError: kind kSystem if it cannot be read, kRefused if it is version 2.0 already or
// ends before its thirteenth setting (an empty file, blank lines, a lone line), with what() the
// words that follow the file's name: "is already a version 2.0 configuration".
void readLegacyConfigFile(platform::InputFile& file, LegacyConfig& config);
