#include "config/legacy_reader.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "config/ascii.h"
#include "config/upgraded_writer.h"
#include "platform/files.h"

namespace {

using LineStop = ByteReader::LineStop;

constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kSpace = ' ';
constexpr char kMarker = ';';

// Far longer than any real setting: a longer line, or a file without a line end, holds none.
constexpr std::size_t kLongestSettingLine = 512;
// Section A ends well within this, blank lines and all.
constexpr std::size_t kSettingsBytes = 8 * 1024;
// What the first read of a file asks for: enough for its settings, so that a file that is no
// configuration is refused having read no more.
constexpr std::size_t kFirstRead = 16 * 1024;
constexpr std::size_t kItemFields = 7;
// An item line is read and looked at this much at a time: a file of NUL bytes after its
// settings is refused having read no more.
constexpr std::size_t kItemLineStep = 64 * 1024;

[[noreturn]] void refuse(std::string_view reason) {
  throw UpgradeError(ErrorKind::kRefused, "", std::string(reason));
}

std::string inLine(std::string_view before, std::size_t line, std::string_view after = {}) {
  return std::string(before) + std::to_string(line) + std::string(after);
}

std::string_view trimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t";
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() &&
         equalsIgnoringAsciiCase(text.substr(0, start.size()), start);
}

// UTF-16 begins with a byte-order mark, or, where it holds ASCII, has a NUL in every other byte.
bool startsLikeUtf16(std::string_view line) {
  if (line.starts_with("\xFF\xFE") || line.starts_with("\xFE\xFF")) return true;
  std::size_t pairs = std::min<std::size_t>(line.size() / 2, 4);
  bool nulFirst = line.starts_with('\0');
  for (std::size_t i = 0; i < pairs; ++i) {
    if ((line[2 * i] == '\0') != nulFirst || (line[2 * i + 1] == '\0') == nulFirst) return false;
  }
  return pairs > 0;
}

// What tells a version 2.0 file from a version 1.2 one, each sign counted once.
class UpgradeSigns {
 public:
  // Each line before the marker, in file order.
  void line(std::string_view line) {
    if (settingLines_ == kSettingLines) return;
    std::string_view text = trimBlanks(line);
    if (text.empty()) return;
    ++settingLines_;
    for (const auto& [keyword, sign] : kSettingSigns) {
      if (equalsIgnoringAsciiCase(text, keyword)) found_ |= sign;
    }
  }
  void item(std::string_view item) {
    if (item.ends_with(kItemExtension)) found_ |= kExtendedItem;
  }
  void marker(std::string_view line) {
    if (equalsIgnoringAsciiCase(trimBlanks(line), kNotesBlock[0])) found_ |= kOwnMarker;
  }
  void note(std::string_view line) {
    for (std::string_view note : kVersion2Notes) {
      if (startsWithIgnoringAsciiCase(trimBlanks(line), note)) found_ |= kOwnNotes;
    }
  }

  bool any() const { return found_ != 0; }
  // Whether the lines to come may still be among the first, where the settings are.
  bool amongFirstLines() const { return settingLines_ < kSettingLines; }
  bool proven() const { return std::popcount(found_) >= 2; }

 private:
  enum Sign : unsigned {
    kTitle = 1 << 0,
    kBell = 1 << 1,
    kSavings = 1 << 2,
    kAccounting = 1 << 3,
    kExtendedItem = 1 << 4,
    kOwnMarker = 1 << 5,
    kOwnNotes = 1 << 6,
  };
  struct SettingSign {
    std::string_view keyword;
    Sign sign;
  };
  // The fixed settings of version 2.0 (the title and BELL as this program writes them), looked
  // for among the first lines whatever stands before them.
  static constexpr std::size_t kSettingLines = 13;
  static constexpr SettingSign kSettingSigns[] = {
      {"= ITEMS AVAILABLE FOR PURCHASE =", kTitle},
      {"BELL", kBell},
      {"NOSAVINGS", kSavings},
      {"YESSAVINGS", kSavings},
      {"YESACCOUNTING", kAccounting},
      {"NOACCOUNTING", kAccounting},
  };
  // This program's notes on what version 2.0 added, and its own words on the lines carried over.
  static constexpr std::string_view kVersion2Notes[] = {
      "Line 2:  Setting carried over unchanged from v1.2",
      "Line 7:  Sysop Notification",
      "Line 8:  Accept Savings Accounts?",
      "Line 9:  Use built in Accounting?",
      "SecLevl #1 :",
      "SecLevl #2 :",
  };

  unsigned found_ = 0;
  std::size_t settingLines_ = 0;  // lines seen that are not blank, up to kSettingLines
};

// Section A's value rules, within one line of it: a value never runs past its line's end.

std::string_view skipBlanks(std::string_view rest) {
  rest.remove_prefix(std::min(rest.find_first_not_of(kSpace), rest.size()));
  return rest;
}

// Takes the bytes of `rest` up to the first of `stops`, or all of them.
std::string_view takeUntil(std::string_view& rest, std::string_view stops) {
  std::string_view taken = rest.substr(0, rest.find_first_of(stops));
  rest.remove_prefix(taken.size());
  return taken;
}

// Takes the comma that ends a value, if one comes next; true if it did.
bool skipComma(std::string_view& rest) {
  if (!rest.starts_with(kComma)) return false;
  rest.remove_prefix(1);
  return true;
}

std::string readText(std::string_view& rest, bool& endedByComma) {
  if (rest.starts_with(kQuote)) {
    rest.remove_prefix(1);
    std::string value(takeUntil(rest, "\""));
    takeUntil(rest, ",");  // the closing quote and whatever follows it
    endedByComma = skipComma(rest);
    return value;
  }
  std::string_view value = takeUntil(rest, ",");
  endedByComma = skipComma(rest);
  return std::string(value.substr(0, value.find_last_not_of(kSpace) + 1));
}

std::string readNumber(std::string_view& rest) {
  std::string value(takeUntil(rest, " ,"));
  rest = skipBlanks(rest);
  skipComma(rest);
  return value;
}

// One reading of a configuration, line by line, counting the lines that the refusals name.
class Reading {
 public:
  Reading(ByteReader& in, LegacyConfig& config) : in_(in), config_(config) {}

  void readAll() {
    std::optional<std::string> firstItem = readSettings();
    // Past the marker only where what follows may still tell.
    if (readItems(firstItem) && (signs_.any() || signs_.amongFirstLines())) readNotes();
    if (signs_.proven()) refuse(kAlreadyUpgraded);
  }

 private:
  // The thirteen values of section A. Returns the rest of the line of the last value when a
  // comma ended it: the first item line.
  std::optional<std::string> readSettings() {
    enum Kind { kText, kNumber };
    const struct {
      Kind kind;
      std::string* field;
    } kValues[] = {
        {kText, &config_.bbsName},
        {kText, &config_.carried2},
        {kText, &config_.carried3},
        {kText, &config_.carried4},
        {kText, &config_.conference},
        {kNumber, &config_.retiredNumbers[0]},
        {kNumber, &config_.retiredNumbers[1]},
        {kNumber, &config_.retiredNumbers[2]},
        {kNumber, &config_.retiredNumbers[3]},
        {kText, &config_.creditCards},
        {kText, &config_.timeToAdd},
        {kText, &config_.advancedChecking},
        {kText, &config_.salesTax},
    };
    std::string_view rest;
    bool endedByComma = false;
    for (const auto& value : kValues) {
      while ((rest = skipBlanks(rest)).empty()) {
        // Upgrading it would only put made-up settings in its place.
        if (in_.atEnd()) refuse("ends before its thirteenth setting");
        readSettingLine();
        rest = line_;
      }
      *value.field = value.kind == kText ? readText(rest, endedByComma) : readNumber(rest);
    }
    if (!endedByComma) return std::nullopt;
    return std::string(rest);
  }

  // The next line of section A, refused if it shows the file is no configuration.
  void readSettingLine() {
    if (in_.offset() >= kSettingsBytes) {
      refuse("has no thirteen settings in its first " + std::to_string(kSettingsBytes / 1024) +
             " KiB");
    }
    line_.clear();
    lastStop_ = in_.readLine(line_, kLongestSettingLine);
    if (++lineNumber_ == 1) firstLineLikeUtf16_ = startsLikeUtf16(line_);
    if (line_.find('\0') != std::string::npos) {
      if (firstLineLikeUtf16_ || startsLikeUtf16(line_)) {
        refuse("is saved as UTF-16: save it as plain text");
      }
      refuse(inLine("is not a text file: line ", lineNumber_, " holds NUL bytes"));
    }
    if (lastStop_ == LineStop::kLimit) {
      refuse(inLine("is no configuration: line ", lineNumber_, " is too long for a setting"));
    }
    signs_.line(line_);
    if (signs_.proven()) refuse(kAlreadyUpgraded);
  }

  // Section B, from `first` (the rest of the settings' last line) if there is one. True if it
  // ended at the marker line, false at the end of the data.
  bool readItems(const std::optional<std::string>& first) {
    ItemLines& items = config_.items;
    if (first) {
      items.beginItem().append(*first);
      if (endItem(lastStop_)) return true;
    }
    while (!in_.atEnd()) {
      ++lineNumber_;
      LineStop stop = readItemLine();
      // The empty line an editor leaves at the end of a file with no marker is no item.
      if (items.pending().empty() && in_.atEnd()) {
        items.cancelItem();
        return false;
      }
      signs_.line(items.pending());
      if (endItem(stop)) return true;
    }
    return false;
  }

  // Reads the next line into the item being built, making room as it goes; a marker line only
  // as far as its first bytes.
  LineStop readItemLine() {
    ItemLines& items = config_.items;
    std::string* block = &items.beginItem();
    for (;;) {
      std::size_t room = items.room();
      std::size_t before = block->size();
      LineStop stop = in_.readLine(*block, std::min(room, kItemLineStep));
      // A NUL is no text, in an item as in a setting: the zeros a crash leaves, say.
      if (std::string_view(*block).substr(before).find('\0') != std::string_view::npos) {
        refuse(inLine("is not a text file: line ", lineNumber_, " holds NUL bytes"));
      }
      if (stop != LineStop::kLimit || items.pending().starts_with(kMarker)) return stop;
      if (block->size() - before < room) continue;  // room left in the block
      // However long the line, it holds no more than the rest of the file.
      block = &items.makeRoom(static_cast<std::size_t>(in_.bytesLeft()));
    }
  }

  // Keeps the item built, which ended so, or drops it as the marker; true for the marker.
  bool endItem(LineStop stop) {
    ItemLines& items = config_.items;
    std::string_view item = items.pending();
    if (item.starts_with(kMarker)) {
      signs_.marker(item);
      items.cancelItem();
      markerEnded_ = stop == LineStop::kLineEnd;
      return true;
    }
    signs_.item(item);
    if (signs_.proven()) refuse(kAlreadyUpgraded);
    if (stop == LineStop::kDataEnd &&
        static_cast<std::size_t>(std::count(item.begin(), item.end(), kComma)) + 1 < kItemFields) {
      refuse(inLine("is cut short in line ", lineNumber_));
    }
    items.endItem();
    return false;
  }

  // The lines after the marker, as far as they may be this program's notes, for one more sign
  // of version 2.0: a note of its own, or a setting among the first lines where the marker came
  // early. None is longer than a setting.
  void readNotes() {
    std::string note;
    for (std::size_t i = 1; i < kNotesBlock.size() && markerEnded_ && !signs_.proven(); ++i) {
      note.clear();
      if (in_.readLine(note, kLongestSettingLine) != LineStop::kLineEnd) markerEnded_ = false;
      signs_.line(note);
      signs_.note(note);
    }
  }

  ByteReader& in_;
  LegacyConfig& config_;
  UpgradeSigns signs_;
  std::string line_;  // the line of section A read last
  LineStop lastStop_ = LineStop::kLineEnd;
  std::size_t lineNumber_ = 0;  // of the line read last
  bool firstLineLikeUtf16_ = false;
  bool markerEnded_ = false;
};

}  // namespace

void parseLegacyConfig(ByteReader& in, LegacyConfig& config) { Reading(in, config).readAll(); }

LegacyConfig parseLegacyConfig(std::string_view text) {
  ByteReader in(text);
  LegacyConfig config;
  parseLegacyConfig(in, config);
  return config;
}

bool isUpgradedConfig(std::string_view text) {
  try {
    parseLegacyConfig(text);
  } catch (const UpgradeError& refusal) {
    return refusal.what() == kAlreadyUpgraded;
  }
  return false;
}

void readLegacyConfigFile(platform::InputFile& file, LegacyConfig& config) {
  file.rewind();
  bool first = true;
  ByteReader in(
      [&file, &first](char* buffer, std::size_t capacity) {
        std::size_t asked = first ? std::min(capacity, kFirstRead) : capacity;
        first = false;
        return file.read(buffer, asked);
      },
      ByteReader::kDefaultCapacity, file.size());
  parseLegacyConfig(in, config);
}
