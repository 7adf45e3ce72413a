#include "config/legacy_reader.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "config/ascii.h"
#include "config/upgraded_writer.h"
#include "platform/files.h"

namespace {

using LineStop = ByteReader::LineStop;

constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kSpace = ' ';
constexpr char kMarker = ';';
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Far longer than any real setting: a longer line, or a file without a line end, holds none.
constexpr std::size_t kLongestSettingLine = 512;
// Section A ends well within this, blank lines and all.
constexpr std::size_t kSettingsBytes = 8 * 1024;
// What the first read of a file asks for: enough for its settings, so that a file that is no
// configuration is refused having read no more.
constexpr std::size_t kFirstRead = 16 * 1024;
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

// Empty, or blanks and tabs only. Looked at for every item: most end at their first byte.
bool isBlank(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() &&
         equalsIgnoringAsciiCase(text.substr(0, start.size()), start);
}

// Whether `line` holds ASCII as units of `width` bytes: in each of its first ones, the byte at
// `place` and no other is not NUL.
bool asciiInUnits(std::string_view line, std::size_t width, std::size_t place) {
  std::size_t units = std::min<std::size_t>(line.size() / width, 4);
  for (std::size_t unit = 0; unit < units; ++unit) {
    for (std::size_t i = 0; i < width; ++i) {
      if ((line[unit * width + i] == '\0') == (i == place)) return false;
    }
  }
  return units > 0;
}

// The wide encoding `line` is saved in, if it looks so: it begins with that encoding's
// byte-order mark, or where it holds ASCII, its NUL bytes stand where that encoding has them.
// Empty if none.
std::string_view wideEncoding(std::string_view line) {
  using namespace std::string_view_literals;
  if (line.starts_with("\xFF\xFE\0\0"sv) || line.starts_with("\0\0\xFE\xFF"sv)) return "UTF-32";
  if (line.starts_with("\xFF\xFE"sv) || line.starts_with("\xFE\xFF"sv)) return "UTF-16";
  if (asciiInUnits(line, 4, 0) || asciiInUnits(line, 4, 3)) return "UTF-32";
  if (asciiInUnits(line, 2, 0) || asciiInUnits(line, 2, 1)) return "UTF-16";
  return {};
}

bool beyondAscii(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool valuesBeyondAscii(const LegacyConfig& config) {
  const std::string_view values[] = {
      config.bbsName,           config.carried2,          config.carried3,
      config.carried4,          config.conference,        config.retiredNumbers[0],
      config.retiredNumbers[1], config.retiredNumbers[2], config.retiredNumbers[3],
      config.creditCards,       config.timeToAdd,         config.advancedChecking,
      config.salesTax,
  };
  return std::any_of(std::begin(values), std::end(values), beyondAscii) ||
         std::any_of(config.items.begin(), config.items.end(), beyondAscii);
}

// A value standing alone on its line, as the value rules read it: without enclosing quotes.
std::string_view unquoted(std::string_view text) {
  if (text.size() < 2 || !text.starts_with(kQuote) || !text.ends_with(kQuote)) return text;
  return trimBlanks(text.substr(1, text.size() - 2));
}

// What only version 2.0 has, each kind of sign counted once, wherever the others are; each
// found with its line, for the operator to see why.
class UpgradeSigns {
 public:
  // Each line before the marker, in file order, with its number.
  void line(std::string_view line, std::size_t number) {
    if (settingLines_ == kSettingLines) return;
    std::string_view text = trimBlanks(line);
    if (text.empty()) return;
    ++settingLines_;
    text = unquoted(text);
    for (const auto& [keyword, sign, said] : kSettingSigns) {
      if (equalsIgnoringAsciiCase(text, keyword)) add(sign, number, said);
    }
  }
  void item(std::string_view item, std::size_t number) {
    if (item.ends_with(kItemExtension)) add(kExtendedItem, number, "ends in ,,,1");
  }
  // Each of this program's notes is a sign of its own: none is a value that may read like it.
  void note(std::string_view line, std::size_t number) {
    for (std::size_t i = 0; i < std::size(kVersion2Notes); ++i) {
      if (startsWithIgnoringAsciiCase(trimBlanks(line), kVersion2Notes[i])) {
        add(kFirstNote << i, number, "is a version 2.0 note");
      }
    }
  }

  // One sign alone is no proof: a version 1.2 value may read like a keyword.
  bool proven() const { return count_ >= 2; }
  // The signs found, in file order: "line 7 is BELL".
  const std::vector<std::string>& found() const { return found_; }

 private:
  enum Sign : unsigned {
    kTitle = 1 << 0,
    kBell = 1 << 1,
    kSavings = 1 << 2,
    kAccounting = 1 << 3,
    kExtendedItem = 1 << 4,
    kFirstNote = 1 << 5,  // and on, one for each of kVersion2Notes
  };
  struct SettingSign {
    std::string_view keyword;
    Sign sign;
    std::string_view said;  // of its line, when found
  };
  // The fixed settings of version 2.0 (the title and BELL as this program writes them), looked
  // for among the first lines whatever stands before them.
  static constexpr std::size_t kSettingLines = 13;
  static constexpr SettingSign kSettingSigns[] = {
      {"= ITEMS AVAILABLE FOR PURCHASE =", kTitle, "is the version 2.0 title"},
      {"BELL", kBell, "is BELL"},
      {"NOSAVINGS", kSavings, "is NOSAVINGS"},
      {"YESSAVINGS", kSavings, "is YESSAVINGS"},
      {"YESACCOUNTING", kAccounting, "is YESACCOUNTING"},
      {"NOACCOUNTING", kAccounting, "is NOACCOUNTING"},
  };
  // This program's notes on what version 2.0 added, and its own words on the lines carried over:
  // no version 1.2 notes block has them. (Its marker line, dated or not, is no sign: version
  // 1.2 files have one of the same kind.)
  static constexpr std::string_view kVersion2Notes[] = {
      "Line 2:  Setting carried over unchanged from v1.2",
      "Line 7:  Sysop Notification",
      "Line 8:  Accept Savings Accounts?",
      "Line 9:  Use built in Accounting?",
      "SecLevl #1 :",
      "SecLevl #2 :",
  };

  // Counted as found, not from the bits: a popcount is a library call on the plain x86-64 the
  // program is built for, and this runs for every item.
  void add(unsigned sign, std::size_t line, std::string_view said) {
    if ((kinds_ & sign) != 0) return;
    kinds_ |= sign;
    ++count_;
    found_.push_back(inLine("line ", line, " ") + std::string(said));
  }

  unsigned kinds_ = 0;
  unsigned count_ = 0;
  std::vector<std::string> found_;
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

std::string readText(std::string_view& rest, bool& endedByComma, TakenAway& takenAway) {
  takenAway = TakenAway::kNothing;
  if (rest.starts_with(kQuote)) {
    rest.remove_prefix(1);
    std::string value(takeUntil(rest, "\""));
    std::string_view after = takeUntil(rest, ",");  // the closing quote and whatever follows it
    if (after.empty()) {
      takenAway = TakenAway::kOpeningQuote;
    } else {
      takenAway =
          trimBlanks(after.substr(1)).empty() ? TakenAway::kQuotes : TakenAway::kQuotesAndAfter;
    }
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

// The refusals that name a line.
std::string nulBytes(std::size_t line) {
  return inLine("is not a text file: line ", line, " holds NUL bytes");
}
std::string nulBytesInItems(std::size_t line) {
  return nulBytes(line) + "\n(a crash can leave them). If the items before it are all there,\n" +
         "put a marker line (;) in front of it";
}
std::string ctrlZ(std::size_t line) {
  return inLine("holds a Ctrl-Z byte (the DOS end of file) before its end,\nin line ", line,
                ": remove it or put another character in its place");
}
std::string markMidFile(std::size_t line) {
  return inLine("has a UTF-8 mark starting line ", line,
                ": two files joined?\nKeep only one of them, or remove the mark if its lines "
                "belong there");
}
std::string emptySetting(std::size_t line) {
  return inLine("has an empty line ", line,
                ": version 1.2 reads the next line as\nthat setting. Write \"\" for an empty "
                "setting, or remove the line");
}
// The two signs that proved it, on a line of their own: 70 bytes at most (71 with the full stop
// after them, in the error screen's 79 columns less the 8 it indents by) for line numbers of up
// to 7 digits.
std::string alreadyUpgraded(const std::vector<std::string>& signs) {
  std::string reason = std::string(kAlreadyUpgraded) + ":\n";
  for (std::size_t i = 0; i < signs.size(); ++i) reason += (i == 0 ? "" : ", ") + signs[i];
  return reason;
}
std::string cutShort(std::size_t line) {
  return inLine("is cut short in line ", line,
                ", which has no line end.\nIf the file is whole, end that line (Enter at its "
                "end)\nor add a marker line (;) after it");
}

// One reading of a configuration, line by line, counting the lines that the refusals name.
class Reading {
 public:
  Reading(ByteReader& in, LegacyConfig& config, ReadRules rules)
      : in_(in), config_(config), strict_(rules == ReadRules::kUpgrade) {}

  void readAll() {
    // What Windows editors put before the first value of a file saved as UTF-8 (one that saved
    // it again over a mark it took for text put a second one there): no part of the first line,
    // which may be as long as any, and taken before any other byte is looked at, so that the
    // file reads as the same file without it does.
    while (in_.skip(kUtf8Mark)) config_.traits.utf8Mark = true;
    markBytes_ = in_.offset();
    std::optional<std::string> firstItem = readSettings();
    bool atMarker = readItems(firstItem);
    FileTraits& traits = config_.traits;
    traits.doubledLineEnds = in_.tookDoubledLineEnd();
    traits.lfCrLineEnds = in_.takesLfCrLineEnds();
    traits.beyondAscii = traits.utf8Mark && valuesBeyondAscii(config_);
    if (atMarker) readNotes();
    refuseIfUpgraded();
    // Only now: version 2.0 writes an empty setting as an empty line, and one that began with a
    // mark (after a quote or a comma) as a line that does, and that file is to be told for what
    // it is.
    if (!strict_) return;
    if (emptySettingLine_ != 0 && (markLine_ == 0 || emptySettingLine_ < markLine_)) {
      refuse(emptySetting(emptySettingLine_));
    }
    if (markLine_ != 0) refuse(markMidFile(markLine_));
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
    static_assert(std::size(kValues) == kLegacyValues);
    std::string_view rest;
    bool endedByComma = false;
    for (std::size_t i = 0; i < kLegacyValues; ++i) {
      while ((rest = skipBlanks(rest)).empty()) {
        // Upgrading it would only put made-up settings in its place.
        if (in_.atEnd()) refuse("ends before its thirteenth setting");
        readSettingLine();
        rest = line_;
        // A line that version 1.2 skips to read the next one as this setting: no empty value,
        // which it writes as "". Blank lines before the first setting are no such line.
        bool empty = skipBlanks(rest).empty();
        if (empty && i != 0 && emptySettingLine_ == 0) {
          emptySettingLine_ = lineNumber_;
        }
      }
      ValueOrigin& origin = config_.origins[i] = {.line = lineNumber_};
      *kValues[i].field = kValues[i].kind == kText ? readText(rest, endedByComma, origin.takenAway)
                                                   : readNumber(rest);
    }
    if (!endedByComma) return std::nullopt;
    return std::string(rest);
  }

  // The next line of section A, refused if it shows the file is no configuration.
  void readSettingLine() {
    if (in_.offset() - markBytes_ >= kSettingsBytes) {
      refuse("has no thirteen settings in its first " + std::to_string(kSettingsBytes / 1024) +
             " KiB");
    }
    line_.clear();
    lastStop_ = in_.readLine(line_, kLongestSettingLine);
    if (++lineNumber_ == 1) firstLineEncoding_ = wideEncoding(line_);
    if (in_.lineHeldNul()) {
      std::string_view encoding =
          firstLineEncoding_.empty() ? wideEncoding(line_) : firstLineEncoding_;
      if (!encoding.empty())
        refuse("is saved as " + std::string(encoding) + ": save it as plain text");
      refuse(nulBytes(lineNumber_));
    }
    if (lastStop_ == LineStop::kCtrlZ) refuse(ctrlZ(lineNumber_));
    if (lastStop_ == LineStop::kLimit || line_.size() > kLongestSettingLine) {
      refuse(inLine("is no configuration: line ", lineNumber_, " is too long for a setting"));
    }
    signs_.line(line_, lineNumber_);
    refuseIfUpgraded();
    if (lineNumber_ > 1) noteAMarkAtTheStart(line_);
  }

  void refuseIfUpgraded() const {
    if (signs_.proven()) refuse(alreadyUpgraded(signs_.found()));
  }

  // A UTF-8 mark past the first line: where a second file saved as UTF-8 begins.
  void noteAMarkAtTheStart(std::string_view line) {
    if (markLine_ == 0 && line.starts_with(kUtf8Mark)) markLine_ = lineNumber_;
  }

  // Section B, from `first` (the rest of the settings' last line) if there is one. True if it
  // ended at the marker line, false at the end of the data.
  bool readItems(const std::optional<std::string>& first) {
    ItemLines& items = config_.items;
    if (first) {
      items.beginItem().append(*first);
      itemCommas_ = countFields(*first) - 1;
      if (endItem(lastStop_)) return true;
    }
    for (;;) {
      takePlainItems();
      if (in_.atEnd()) return false;
      ++lineNumber_;
      LineStop stop = readItemLine();
      if (stop == LineStop::kCtrlZ) refuse(ctrlZ(lineNumber_));
      // The last line of a file with no marker, if blank (empty, blanks, tabs, before any
      // Ctrl-Z padding), is what an editor or a DOS tool leaves at the end: no item.
      if (isBlank(items.pending()) && in_.atEnd()) {
        items.cancelItem();
        return false;
      }
      noteAMarkAtTheStart(items.pending());
      signs_.line(items.pending(), lineNumber_);
      if (endItem(stop)) return true;
    }
  }

  // The plain item lines that follow (ByteReader::takePlainLines()), kept as readItemLine() and
  // endItem() keep them; a marker or a blank line is left to them. A million items took 316M
  // instructions to read (the fingerprint aside) line by line with readLine(), and take 223M so
  // (callgrind).
  void takePlainItems() {
    in_.takePlainLines([this](std::string_view line, std::size_t commas) {
      if (line.starts_with(kMarker) || isBlank(line)) return false;
      ++lineNumber_;
      noteAMarkAtTheStart(line);
      signs_.line(line, lineNumber_);
      itemCommas_ = commas;
      checkItem(line, LineStop::kLineEnd);
      config_.items.keepItem(line);
      return true;
    });
  }

  // Reads the next line into the item being built, making room as it goes; a marker line only
  // as far as its first bytes.
  LineStop readItemLine() {
    ItemLines& items = config_.items;
    ItemLines::Block* block = &items.beginItem();
    itemCommas_ = 0;
    for (;;) {
      std::size_t room = items.room();
      std::size_t before = block->size();
      LineStop stop = in_.readLine(*block, std::min(room, kItemLineStep));
      itemCommas_ += in_.lineCommas();
      bool marker = items.pending().starts_with(kMarker);
      // A NUL is no text, in an item as in a setting: the zeros a crash leaves, say.
      if (in_.lineHeldNul() && !marker) refuse(nulBytesInItems(lineNumber_));
      if (stop != LineStop::kLimit || marker) return stop;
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
      items.cancelItem();
      markerEnded_ = stop == LineStop::kLineEnd;
      return true;
    }
    checkItem(item, stop);
    items.endItem();
    return false;
  }

  // What an item line, which ended so, tells before it is kept.
  void checkItem(std::string_view item, LineStop stop) {
    signs_.item(item, lineNumber_);
    refuseIfUpgraded();
    // Seven fields or not: the file may have been cut inside its last description.
    if (stop == LineStop::kDataEnd) refuse(cutShort(lineNumber_));
    if (itemCommas_ + 1 != kItemFields) ++config_.itemsWithoutSevenFields;
  }

  // The lines after the marker, as far as they may be this program's notes, for one more sign
  // of version 2.0: a note of its own, or a setting among the first lines where the marker came
  // early. None is longer than a setting. They are only looked at: what they hold is never
  // refused.
  void readNotes() {
    std::string note;
    for (std::size_t i = 1; i < kNotesBlock.size() && markerEnded_ && !signs_.proven(); ++i) {
      note.clear();
      if (in_.readLine(note, kLongestSettingLine) != LineStop::kLineEnd) markerEnded_ = false;
      signs_.line(note, lineNumber_ + i);
      signs_.note(note, lineNumber_ + i);
    }
  }

  ByteReader& in_;
  LegacyConfig& config_;
  UpgradeSigns signs_;
  std::string line_;  // the line of section A read last
  LineStop lastStop_ = LineStop::kLineEnd;
  std::size_t lineNumber_ = 0;  // of the line read last
  std::size_t itemCommas_ = 0;  // in the item being built
  std::string_view firstLineEncoding_;
  bool markerEnded_ = false;
  bool strict_;                       // refusing what ReadRules::kLenient leaves be
  std::uint64_t markBytes_ = 0;       // of the UTF-8 marks dropped: no part of the settings
  std::size_t emptySettingLine_ = 0;  // the first empty line between two settings, if any
  std::size_t markLine_ = 0;          // the first line past the first to begin with a mark
};

}  // namespace

void parseLegacyConfig(ByteReader& in, LegacyConfig& config, ReadRules rules) {
  Reading(in, config, rules).readAll();
}

LegacyConfig parseLegacyConfig(std::string_view text, ReadRules rules) {
  ByteReader in(text);
  LegacyConfig config;
  parseLegacyConfig(in, config, rules);
  return config;
}

bool isUpgradedConfig(std::string_view text) {
  try {
    parseLegacyConfig(text);
  } catch (const UpgradeError& refusal) {
    return std::string_view(refusal.what()).starts_with(kAlreadyUpgraded);
  }
  return false;
}

void readLegacyConfigFile(platform::InputFile& file, LegacyConfig& config, ReadRules rules) {
  file.rewind();
  bool first = true;
  ByteReader in(
      [&file, &first](char* buffer, std::size_t capacity) {
        std::size_t asked = first ? std::min(capacity, kFirstRead) : capacity;
        first = false;
        return file.read(buffer, asked);
      },
      ByteReader::kDefaultCapacity, file.size());
  parseLegacyConfig(in, config, rules);
}
