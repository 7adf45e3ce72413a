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
// "is cut short in line 17". A '\n' in it begins a line of its own on the error screen, each at
// most 71 bytes (79 for the first, with what comes before it). What it says of a version 2.0
// file begins so, then the signs found, "line 7 is BELL, line 8 is NOSAVINGS", after a '\n'.
inline constexpr std::string_view kAlreadyUpgraded = "is already a version 2.0 configuration";

// Which refusals apply. An upgrade reads by all of them. kLenient leaves out the two that earlier
// releases upgraded files without, an empty settings line and a UTF-8 mark past the first line,
// for a TOLVANE.OLD such an upgrade was made from: it reads as that upgrade read it, but for the
// LF CR line ends and the Ctrl-Z after a last item, which are read right now.
enum class ReadRules { kUpgrade, kLenient };

// Reads a whole configuration from `in` into `config`.
//
// A UTF-8 byte-order mark at the start of the file is dropped. Section A's value rules: spaces
// and line ends before a value are skipped. A value that begins with a double quote runs to the
// next double quote (or, if there is none, to the line end), and whatever follows it up to the
// next comma or line end is dropped. Any other text value runs up to the next comma or line end
// and loses its trailing spaces; a number runs up to the next space, comma or line end. Section
// B: every line before the marker is an item; with no marker, every line to the end of the file,
// but for a last line that is blank. A line end is CR, LF, CR LF, or CR CR LF (a file given DOS
// line ends twice) as one, and LF CR too where the first line end is LF CR (a file converted
// the wrong way round). The file ends at its end or at a Ctrl-Z that only padding follows
// (byte_reader.h), which ends a last line without a line end as a line end would. Bytes pass
// through unchanged. `config.traits` tells what was seen of the file as a whole, and
// `config.origins` where each value was read and what was taken from it.
//
// Refuses, having read no further than the line that shows it, for a file that
//  - has an empty line (none but spaces) between two settings, which version 1.2 skips to read
//    the next line as that setting (it writes an empty setting as "");
//  - has a UTF-8 mark at the start of a line before the marker other than the first: two files
//    joined. This and the one before are refused once the file is read, if for nothing else,
//    the one on the earlier line: version 2.0 writes an empty setting as an empty line, and one
//    that began with a mark as a line that does;
//  - is version 2.0 already: it shows two kinds of sign of it or more, each looked for on its
//    own, of these: its first thirteen lines that are not blank hold the title (= ITEMS
//    AVAILABLE FOR PURCHASE =), BELL, NOSAVINGS or YESSAVINGS, YESACCOUNTING or NOACCOUNTING
//    (each a line of its own, in any letter case, in quotes or not); an item line ends in
//    ",,,1"; a line of the 42 after the marker is one of this program's notes on what version
//    2.0 added. One sign alone is no proof: a version 1.2 value may read like a keyword. A
//    marker line and notes are none: version 1.2 files have them too;
//  - is not text: a NUL byte before the marker (saved as UTF-16 or UTF-32, when it looks so);
//  - holds a Ctrl-Z byte before the marker that more than padding follows;
//  - is no configuration: a line of section A longer than any setting (512 bytes), or section A
//    not ended within the file's first 8 KiB (both counted without a UTF-8 mark at the start);
//  - ends before its thirteenth value begins;
//  - is cut short: with no marker, its last item line has no line end (nor a Ctrl-Z after it),
//    whatever its fields.
void parseLegacyConfig(ByteReader& in, LegacyConfig& config, ReadRules rules = ReadRules::kUpgrade);
LegacyConfig parseLegacyConfig(std::string_view text, ReadRules rules = ReadRules::kUpgrade);

// True when parseLegacyConfig() refuses `text` as version 2.0 already.
bool isUpgradedConfig(std::string_view text);

// Reads the open configuration file into `config`, from its start up to the marker line.
// Throws UpgradeError: kind kSystem if it cannot be read, kRefused as parseLegacyConfig(). A
// file that is no configuration is refused having read the first 16 KiB at most; memory grows
// with the items kept, a long line taking what it holds and no more.
void readLegacyConfigFile(platform::InputFile& file, LegacyConfig& config,
                          ReadRules rules = ReadRules::kUpgrade);
