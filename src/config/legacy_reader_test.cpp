/*
 * Checks what reading version 1.2 configuration text gives: the thirteen values and the item
 * lines, or the exact words of the refusal. One table of inputs is run twice, from the whole text
 * and with the bytes arriving one at a time, and both runs must reach the same expected result.
 * Separate tests look at how much input is fetched, at the traits and origins recorded, and at the
 * lenient rules. Another table starts from lines that the program's own writer produced, edits
 * them in one way per case and asks whether the result still counts as version 2.0. Those lines
 * and both tables are built before the tests start, in the order they stand here, so a constant
 * must come before whatever uses it.
 */
#include "config/legacy_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "config/upgraded_writer.h"
#include "support/config_text.h"
#include "support/lines.h"

namespace {

// Kept as a vector so that it compares directly with Parsed::values. The case table copies it
// while it is being built, so it has to stay above the table.
const std::vector<std::string> kValues(kSettingValues.begin(), kSettingValues.end());

// Holds either what was read, with an empty refusal, or a refusal with both lists empty. The
// defaulted comparison takes in all three members, so the wording of a refusal has to match to the
// byte.
struct Parsed {
  std::vector<std::string> values;
  std::vector<std::string> items;
  std::string refusal = {};  // what the refusal said, if there was one
  bool operator==(const Parsed&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it must stay in
// the same namespace as Parsed.
void PrintTo(const Parsed& p, std::ostream* os) {
  if (!p.refusal.empty()) {
    *os << "refused: " << p.refusal;
    // A refusal comes with no values and no items, so there is nothing more to print.
    return;
  }
  *os << "values {";
  // The brackets make empty values and blanks at either end visible: an empty value shows as []
  // and a trailing blank as [0 ].
  for (const auto& v : p.values) *os << '[' << v << ']';
  *os << "} items {";
  for (const auto& i : p.items) *os << '[' << i << ']';
  *os << '}';
}

// Turns the exception into data, so that accepted and refused inputs go through one and the same
// comparison. Only UpgradeError is caught; any other exception gets out and fails the test.
Parsed parse(ByteReader& in) {
  LegacyConfig c;
  try {
    parseLegacyConfig(in, c);
  } catch (const UpgradeError& refusal) {
    // Whatever was stored before the refusal is dropped, which is why the expected side of a
    // refused case never lists values.
    return {{}, {}, refusal.what()};
  }
  // This order is the numbering that the cases use: bbsName is value 1, the four retired numbers
  // are values 6 to 9, and salesTax is value 13. Moving an entry would make each case that names a
  // value by number test a different field.
  return {{c.bbsName, c.carried2, c.carried3, c.carried4, c.conference, c.retiredNumbers[0],
           c.retiredNumbers[1], c.retiredNumbers[2], c.retiredNumbers[3], c.creditCards,
           c.timeToAdd, c.advancedChecking, c.salesTax},
          std::vector<std::string>(c.items.begin(), c.items.end()),
          {}};
}

// Builds the same shape that parse() returns from its catch block, so the two compare equal when
// the words agree.
Parsed refused(std::string reason) { return {{}, {}, std::move(reason)}; }

// Takes the thirteen usual values and replaces some, numbered from 1 as the lines of the file are:
// {6, "12abc"} changes element 5. The number is not checked, so it must be from 1 to 13; a 0 would
// wrap round to a huge index.
std::vector<std::string> withValues(std::initializer_list<std::pair<int, std::string>> changes) {
  std::vector<std::string> values = kValues;
  for (const auto& [index, value] : changes) values[static_cast<std::size_t>(index - 1)] = value;
  return values;
}

// What a first line that reads as two values gives: every later value moves on by one, and
// the last becomes the first item.
Parsed shiftedBy(std::string first, std::string second) {
  std::vector<std::string> values = {std::move(first), std::move(second)};
  values.insert(values.end(), kValues.begin() + 1, kValues.end() - 1);
  return {values, {kValues.back()}, {}};
}

// `text` with every CR LF made `end`.
std::string withLineEnds(std::string text, std::string_view end) {
  // The step by the length of the new line end moves past what was just put in. Without it, a
  // replacement of CR CR LF would have its own CR LF found again, and the loop would never finish.
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += end.size()) {
    text.replace(at, 2, end);
  }
  return text;
}

// An item line with all seven fields, for cases whose point lies elsewhere than in the item
// itself. It is expected back unchanged, byte for byte.
const std::string kSeven = "GOLD,1500,30,0,Y,Y,Gold level";
// The same words are expected for either byte order, with a byte-order mark or without; the UTF-32
// refusal works likewise.
const std::string kUtf16Refusal = "is saved as UTF-16: save it as plain text";
const std::string kUtf32Refusal = "is saved as UTF-32: save it as plain text";
// Dropped at the very start of a file, even when it stands there twice, but a reason to refuse at
// the start of a later line before the marker. Inside a line it is ordinary text.
const std::string kMark = "\xEF\xBB\xBF";

Parsed cutShortIn(int line) {
  return refused("is cut short in line " + std::to_string(line) +
                 ", which has no line end.\nIf the file is whole, end that line (Enter at its "
                 "end)\nor add a marker line (;) after it");
}
Parsed ctrlZIn(int line) {
  return refused("holds a Ctrl-Z byte (the DOS end of file) before its end,\nin line " +
                 std::to_string(line) + ": remove it or put another character in its place");
}
// With several empty lines in a row the first is named, since that is where the later settings
// begin to move.
Parsed emptyLineIn(int line) {
  return refused("has an empty line " + std::to_string(line) +
                 ": version 1.2 reads the next line as\nthat setting. Write \"\" for an empty "
                 "setting, or remove the line");
}
// Expected only when no empty settings line comes earlier in the file; of these two refusals, the
// one on the earlier line is given.
Parsed markIn(int line) {
  return refused("has a UTF-8 mark starting line " + std::to_string(line) +
                 ": two files joined?\nKeep only one of them, or remove the mark if its lines "
                 "belong there");
}
// For item lines only. A NUL byte among the settings is expected to give the first words alone,
// without the advice to put a marker line in front of it.
Parsed nulInItemLine(int line) {
  return refused("is not a text file: line " + std::to_string(line) +
                 " holds NUL bytes\n(a crash can leave them). If the items before it are all "
                 "there,\nput a marker line (;) in front of it");
}

// `text` as UTF-32 holds it: each byte with three NUL bytes after it (little end first) or
// before it, perhaps after the byte-order mark.
std::string utf32Text(std::string_view text, bool littleEnd, bool byteOrderMark) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL bytes, because it takes the length of the literal. As plain C
  // strings, the big end first mark would come out empty and the other would lose its last two
  // bytes.
  std::string wide = byteOrderMark ? (littleEnd ? "\xFF\xFE\0\0"s : "\0\0\xFE\xFF"s) : "";
  // Each input byte becomes four: 'G' turns into G 0 0 0 with the little end first, and into 0 0 0
  // G with the big end first. This is right for ASCII text, which is what the cases pass in.
  for (char c : text)
    wide += littleEnd ? std::string{c, '\0', '\0', '\0'} : std::string{'\0', '\0', '\0', c};
  return wide;
}

// The name also becomes the test's name once testName() has been over it, so two names must differ
// in more than punctuation.
struct Case {
  const char* name;
  std::string input;
  Parsed expected;
};

const std::vector<Case> kCases = {
    {"typical file",
     kSettingLines + dosText({"GOLD,1500,30,0,Y,Y,Gold level", "SILVER,900,30,0,Y,N,Silver level",
                              ";-- marker", "Line 1:  notes are never read", "NOT,AN,ITEM"}),
     {kValues, {"GOLD,1500,30,0,Y,Y,Gold level", "SILVER,900,30,0,Y,N,Silver level"}}},
    {"quoted value keeps its commas",
     configText({}, settingLinesWith({{1, "\"Harbor Light, Inc.\""}})),
     {withValues({{1, "Harbor Light, Inc."}}), {}}},
    {"unquoted comma splits a value and shifts the rest",
     configText({}, settingLinesWith({{1, "Harbor, Light"}})), shiftedBy("Harbor", "Light")},
    {"file ending right after value 13",
     kSettingLines.substr(0, kSettingLines.size() - 2),
     {kValues, {}}},
    {"marker straight after the settings", configText({}), {kValues, {}}},
    {"marker as the last line, without a line end",
     kSettingLines + "A,1\r\nB,2\r\n;end",
     {kValues, {"A,1", "B,2"}}},
    {"no marker: every line is an item",
     kSettingLines + "A,1\r\nB,2\r\n",
     {kValues, {"A,1", "B,2"}}},
    {"no marker, and a last line of blanks and a tab without a line end",
     kSettingLines + "A,1\r\n  \t ",
     {kValues, {"A,1"}}},
    {"no marker, and a last line of blanks with a line end before Ctrl-Z padding",
     kSettingLines + "A,1\r\n \r\n\x1a\x1a",
     {kValues, {"A,1"}}},
    {"a blank line before the marker is an item",
     configText({"A,1", " "}),
     {kValues, {"A,1", " "}}},
    {"blank then semicolon is an item",
     configText({" ;not the marker"}),
     {kValues, {" ;not the marker"}}},
    {"value 13 followed by more on its line",
     kSettingLines.substr(0, kSettingLines.size() - 2) + ",more,here\r\nA,1\r\n;\r\n",
     {kValues, {"more,here", "A,1"}}},
    {"value 13 followed by a comma alone",
     kSettingLines.substr(0, kSettingLines.size() - 2) + ",\r\n;\r\n",
     {kValues, {""}}},
    {"item lines keep blanks, quotes and commas",
     configText({"  \"GOLD\" , 1500,,\"a, b\"  "}),
     {kValues, {"  \"GOLD\" , 1500,,\"a, b\"  "}}},
    {"LF line ends", withLineEnds(configText({"A,1", "B,2"}), "\n"), {kValues, {"A,1", "B,2"}}},
    {"CR line ends", withLineEnds(configText({"A,1", "B,2"}), "\r"), {kValues, {"A,1", "B,2"}}},
    {"blanks around unquoted text go, blanks inside stay",
     settingLinesWith({{1, "   Harbor  Light   "}}),
     {withValues({{1, "Harbor  Light"}}), {}}},
    {"blank lines before the first value are skipped",
     "\r\n  \r\n\n" + configText({"A,1"}),
     {kValues, {"A,1"}}},
    {"text after a closing quote is dropped", settingLinesWith({{1, "\"Harbor\" Light, more"}}),
     shiftedBy("Harbor", "more")},
    {"a quote left open ends at its line end",
     settingLinesWith({{1, "\"Harbor Light"}}),
     {withValues({{1, "Harbor Light"}}), {}}},
    {"an empty quoted value", settingLinesWith({{1, "\"\""}}), {withValues({{1, ""}}), {}}},
    {"a malformed number is kept as read, up to a blank",
     settingLinesWith({{6, "12abc"}, {7, "0 "}}),
     {withValues({{6, "12abc"}}), {}}},
    {"numbers on one line, split by commas and blanks",
     dosText(std::span(kSettingValues).first(5)) + "1, 0 25,0\r\n" +
         dosText(std::span(kSettingValues).last(4)),
     {kValues, {}}},
    {"Ctrl-Z padding ends the file",
     kSettingLines + "A,1\r\n\x1a\x1a \t\r\n\x1a\r\n",
     {kValues, {"A,1"}}},
    {"after the marker, a Ctrl-Z is not read",
     configText({"A,1"}) + "notes\x1a more\r\n",
     {kValues, {"A,1"}}},
    {"a UTF-8 mark is dropped before a quoted first value",
     kMark + configText({kSeven}, settingLinesWith({{1, "\"Harbor Light, Inc.\""}})),
     {withValues({{1, "Harbor Light, Inc."}}), {kSeven}}},
    {"a UTF-8 mark is dropped before an unquoted first value",
     kMark + configText({kSeven}),
     {kValues, {kSeven}}},
    {"a UTF-8 mark saved twice over is dropped whole",
     kMark + kMark + configText({kSeven}, settingLinesWith({{1, "\"Harbor Light, Inc.\""}})),
     {withValues({{1, "Harbor Light, Inc."}}), {kSeven}}},
    {"a UTF-8 mark inside a line is no mark",
     configText({"A" + kMark + ",1"}),
     {kValues, {"A" + kMark + ",1"}}},
    {"a UTF-8 mark at the start of a line after the marker is not read",
     configText({kSeven}) + kMark + "Line 1:  Name of BBS\r\n",
     {kValues, {kSeven}}},
    {"LF CR is one line end",
     withLineEnds(configText({"A,1", "", "B,2"}), "\n\r"),
     {kValues, {"A,1", "", "B,2"}}},
    {"LF CR is one line end, after blank lines at the top",
     withLineEnds("\r\n\r\n" + configText({"A,1", "B,2"}), "\n\r"),
     {kValues, {"A,1", "B,2"}}},
    {"LF CR with no marker, to the end",
     withLineEnds(kSettingLines + "A,1\r\nB,2\r\n", "\n\r"),
     {kValues, {"A,1", "B,2"}}},
    {"a Ctrl-Z after the last item line, no marker",
     kSettingLines + "A,1\r\n" + kSeven + "\x1a",
     {kValues, {"A,1", kSeven}}},
    {"a Ctrl-Z and padding after the last item line, no marker",
     kSettingLines + kSeven + "\x1a\r\n\x1a\x1a",
     {kValues, {kSeven}}},
    {"a Ctrl-Z after an item on the line of value 13",
     kSettingLines.substr(0, kSettingLines.size() - 2) + ",SILVER,900\x1a",
     {kValues, {"SILVER,900"}}},
    // The longest the settings may take is counted past a UTF-8 mark, as a line's is.
    {"settings ending within 8 KiB but for a UTF-8 mark",
     kMark + std::string(8191 - (kSettingLines.size() - 3), '\n') + kSettingLines,
     {kValues, {}}},
    {"CR CR LF is one line end",
     withLineEnds(configText({"A,1", "B,2"}), "\r\r\n"),
     {kValues, {"A,1", "B,2"}}},
    {"CR CR alone is two line ends",
     kSettingLines + withLineEnds(dosText({"A,1", "B,2", ";"}), "\r\r"),
     {kValues, {"A,1", "", "B,2", ""}}},
    {"8-bit bytes pass through",
     configText({"\xc4\xcd,1,x"}, settingLinesWith({{1, "Caf\xe9 \xb0\xb1\xb2"}})),
     {withValues({{1, "Caf\xe9 \xb0\xb1\xb2"}}), {"\xc4\xcd,1,x"}}},
    {"a NUL in an item line is no text", configText({"A,1", std::string("\xc4\xcd,1,\0x", 7)}),
     nulInItemLine(15)},
    {"NUL bytes where the items end, as a crash leaves them",
     kSettingLines + "A,1\r\n" + std::string(5000, '\0'), nulInItemLine(15)},
    {"the empty last line of a file with no marker is no item",
     kSettingLines + dosText({"A,1", "B,2", ""}),
     {kValues, {"A,1", "B,2"}}},
    {"an empty line among the items is an item",
     configText({"A,1", "", "B,2"}),
     {kValues, {"A,1", "", "B,2"}}},
    {"a setting line as long as any may be",
     settingLinesWith({{1, std::string(512, 'x')}}),
     {withValues({{1, std::string(512, 'x')}}), {}}},
    {"a long item line",
     configText({std::string(3'000'000, 'i')}),
     {kValues, {std::string(3'000'000, 'i')}}},
    {"version 2.0 keywords on their own: a value that reads like one",
     configText({kSeven}, settingLinesWith({{8, "NOSAVINGS"}, {9, "0"}})),
     {withValues({{8, "NOSAVINGS"}, {9, "0"}}), {kSeven}}},

    // Refused.
    {"an empty file", "", refused("ends before its thirteenth setting")},
    {"twelve settings", dosText(std::span(kSettingValues).first(12)),
     refused("ends before its thirteenth setting")},
    {"blank lines only", "\r\n\r\n \r\n\r\n", refused("ends before its thirteenth setting")},
    {"UTF-16, little end first", utf16Text(configText({kSeven}), true, false),
     refused(kUtf16Refusal)},
    {"UTF-16, big end first", utf16Text(configText({kSeven}), false, false),
     refused(kUtf16Refusal)},
    {"UTF-16 with its byte-order mark, little end first",
     utf16Text(configText({kSeven}), true, true), refused(kUtf16Refusal)},
    {"UTF-16 with its byte-order mark, big end first", utf16Text(configText({kSeven}), false, true),
     refused(kUtf16Refusal)},
    {"UTF-32, little end first", utf32Text(configText({kSeven}), true, false),
     refused(kUtf32Refusal)},
    {"UTF-32, big end first", utf32Text(configText({kSeven}), false, false),
     refused(kUtf32Refusal)},
    {"UTF-32 with its byte-order mark, little end first",
     utf32Text(configText({kSeven}), true, true), refused(kUtf32Refusal)},
    {"UTF-32 with its byte-order mark, big end first", utf32Text(configText({kSeven}), false, true),
     refused(kUtf32Refusal)},
    {"a Ctrl-Z inside an item line", configText({"A,1", "B,2,3,Y,N,Up \x1a to gold", "C,3"}),
     ctrlZIn(15)},
    {"a Ctrl-Z that an item follows", kSettingLines + "A,1\r\n\x1a\r\nB,2\r\n", ctrlZIn(15)},
    {"a Ctrl-Z among the settings", settingLinesWith({{3, "th\x1aree"}}), ctrlZIn(3)},
    {"NUL bytes alone", std::string(100'000, '\0'),
     refused("is not a text file: line 1 holds NUL bytes")},
    {"a NUL byte in a setting", configText({}, settingLinesWith({{3, std::string("th\0ree", 6)}})),
     refused("is not a text file: line 3 holds NUL bytes")},
    {"a setting line longer than any", settingLinesWith({{2, std::string(513, 'x')}}),
     refused("is no configuration: line 2 is too long for a setting")},
    {"a first line longer than any, but for a UTF-8 mark",
     kMark + settingLinesWith({{1, std::string(513, 'x')}}),
     refused("is no configuration: line 1 is too long for a setting")},
    {"a first line as long as any, after a UTF-8 mark",
     kMark + settingLinesWith({{1, std::string(512, 'x')}}),
     {withValues({{1, std::string(512, 'x')}}), {}}},
    // The room a mark takes is no room for a first line without one: what lies past the longest
    // a setting may be is not looked at, with a mark or without.
    {"a first line longer than any, NUL bytes past its longest",
     std::string(513, 'x') + std::string(8, '\0') + "\r\n" + kSettingLines,
     refused("is no configuration: line 1 is too long for a setting")},
    {"a first line longer than any after a UTF-8 mark, NUL bytes past its longest",
     kMark + std::string(513, 'x') + std::string(8, '\0') + "\r\n" + kSettingLines,
     refused("is no configuration: line 1 is too long for a setting")},
    {"a first line as long as any, then a Ctrl-Z that text follows",
     std::string(512, 'x') + "\x1aX\r\n" + kSettingLines, ctrlZIn(1)},
    // A Ctrl-Z that more than padding follows, looked at before the mark after it (the fuzzer).
    {"a Ctrl-Z, then a UTF-8 mark", "\x1a" + kMark, ctrlZIn(1)},
    {"a Ctrl-Z, then a UTF-8 mark, after a UTF-8 mark", kMark + "\x1a" + kMark, ctrlZIn(1)},
    {"the same after a UTF-8 mark", kMark + std::string(512, 'x') + "\x1aX\r\n" + kSettingLines,
     ctrlZIn(1)},
    {"no line end at all", std::string(1'000'000, 'x'),
     refused("is no configuration: line 1 is too long for a setting")},
    {"blank lines beyond any settings", std::string(100'000, '\n') + kSettingLines,
     refused("has no thirteen settings in its first 8 KiB")},
    {"a last item line cut short", kSettingLines + kSeven + "\r\nSILVER,900,30", cutShortIn(15)},
    {"a last item line cut short, counted from blank lines at the top",
     "\r\n\n" + kSettingLines + "\r\nSILVER,900,30", cutShortIn(17)},
    {"a last item line cut short inside its description",
     kSettingLines + "A,1\r\nextra,500,0,5,N,Y,Five dol", cutShortIn(15)},
    {"a last item line of seven fields without a line end, before blanks",
     kSettingLines + kSeven + "  ", cutShortIn(14)},
    // An empty value, which version 1.2 writes as "", or a line with nothing: version 1.2 would
    // read every later setting one line on.
    {"an empty line between two settings", settingLinesWith({{4, ""}}) + "A,1\r\n;\r\n",
     emptyLineIn(4)},
    {"a line of blanks between two settings", settingLinesWith({{4, "   "}}) + "A,1\r\n;\r\n",
     emptyLineIn(4)},
    {"empty lines between two settings: the first is named",
     settingLinesWith({{9, "\r\n  \r\n0"}}) + "A,1\r\n;\r\n", emptyLineIn(9)},
    {"an empty line before the last setting", settingLinesWith({{13, "\r\n6"}}), emptyLineIn(13)},
    {"an empty line among the settings, LF line ends",
     withLineEnds(settingLinesWith({{2, ""}}) + "A,1\r\n;\r\n", "\n"), emptyLineIn(2)},
    {"an empty line among the settings, LF CR line ends",
     withLineEnds(settingLinesWith({{2, ""}}) + "A,1\r\n;\r\n", "\n\r"), emptyLineIn(2)},
    {"CR CR alone among the settings: an empty line after each",
     withLineEnds(configText({"A,1"}), "\r\r"), emptyLineIn(2)},
    // Where two files were joined.
    {"an empty settings line and a UTF-8 mark after it: the empty line is named",
     configText({kMark + kSeven}, settingLinesWith({{3, ""}})), emptyLineIn(3)},
    {"a UTF-8 mark and an empty settings line after it: the mark is named",
     settingLinesWith({{2, kMark + "two"}, {4, ""}}) + "A,1\r\n", markIn(2)},
    {"a UTF-8 mark at the start of a setting line", settingLinesWith({{2, kMark + "two"}}),
     markIn(2)},
    {"a UTF-8 mark at the start of an item line", configText({kSeven, kMark + kSeven}), markIn(15)},
    {"a UTF-8 mark at the start of a line read whole", configText({kSeven, kMark + "\x01,1"}),
     markIn(15)},
    {"a UTF-8 mark at the start of a last item line", kSettingLines + kMark + kSeven + "\r\n",
     markIn(14)},
    {"a UTF-8 mark at the start of a line after blank lines", "\r\n" + kMark + configText({kSeven}),
     markIn(2)},
    {"a UTF-8 mark at the start of a marker line", kSettingLines + dosText({kSeven, kMark + ";"}),
     markIn(15)},
    {"an empty last line cut short", kSettingLines.substr(0, kSettingLines.size() - 2) + ",",
     cutShortIn(13)},
    {"an item cut short on the line of value 13",
     kSettingLines.substr(0, kSettingLines.size() - 2) + ",SILVER,900", cutShortIn(13)},
};

// Prints the name alone. One input holds an item of 3,000,000 bytes, which would otherwise flood
// the output of a failing test.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// GoogleTest accepts only letters, digits and underscores in the name of a parameterised test, so
// anything else becomes an underscore: "LF CR is one line end" gives LF_CR_is_one_line_end.
std::string testName(const char* text) {
  std::string name;
  for (const char* c = text; *c; ++c) {
    // isalnum() is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast.
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  return name;
}

// Each TEST_P added to this suite runs over the whole table, so a new way of feeding the reader
// needs no cases of its own.
class ReaderCases : public testing::TestWithParam<Case> {};

// The whole input is at hand from the start here, so a case that fails in this run points to the
// reading rules and not to the way buffers are refilled.
TEST_P(ReaderCases, FromWholeText) {
  ByteReader in(GetParam().input);
  EXPECT_EQ(parse(in), GetParam().expected);
}

// The same bytes arriving one at a time cross every buffer boundary there is; a size given
// makes no difference but to memory.
TEST_P(ReaderCases, OneByteAtATime) {
  // Tries the size as 0 and then as the true length of the input; the expected result is the same
  // for both.
  for (std::uint64_t size : {std::uint64_t{0}, std::uint64_t{GetParam().input.size()}}) {
    // Set anew for each size, because the source below uses it up as it hands out bytes.
    std::string_view rest = GetParam().input;
    ByteReader in(
        [&rest](char* buffer, std::size_t) -> std::size_t {
          // Handing over zero bytes is how the source says that the input has ended. For the empty
          // file this is the very first answer.
          if (rest.empty()) return 0;
          // One byte is given however much room there is, so that pairs such as CR LF, the three
          // bytes of a UTF-8 mark and a Ctrl-Z with its padding each arrive in pieces.
          buffer[0] = rest[0];
          rest.remove_prefix(1);
          return 1;
        },
        ByteReader::kDefaultCapacity, size);
    // Compared with the same expectation as the run over the whole text, so the two ways of
    // reading cannot drift apart unnoticed.
    EXPECT_EQ(parse(in), GetParam().expected) << "size given: " << size;
  }
}

// Makes one test per case and per TEST_P, named after the case, so that a single case can be
// picked out with a test filter.
INSTANTIATE_TEST_SUITE_P(Reader, ReaderCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return testName(info.param.name);
                         });

TEST(Reader, KeepsEveryItemHoweverMany) {
  std::vector<std::string> items;
  // The number in each line makes it unique, so an item that is lost, doubled or out of place
  // shows in the comparison and not only in the count.
  for (int i = 1; i <= 100'000; ++i) items.push_back("LEVEL" + std::to_string(i) + ",1,2,3,Y,N,L");
  LegacyConfig config = parseLegacyConfig(configText(items));
  EXPECT_EQ(std::vector<std::string>(config.items.begin(), config.items.end()), items);
}

// A file that is no configuration is refused from its first kilobytes: however much follows
// (here more than any run could hold), no more of it is read.
TEST(Reader, RefusesWhatIsNoConfigurationHavingReadItsFirstKilobytes) {
  // Four endless inputs, each wrong in its own way: NUL bytes, a line that never ends, blanks that
  // never end, and empty lines without a setting.
  for (char byte : {'\0', 'x', ' ', '\n'}) {
    // Counts what the source has handed over, which includes bytes the reader has buffered but not
    // yet looked at.
    std::uint64_t handed = 0;
    ByteReader in(
        [&](char* buffer, std::size_t capacity) {
          // Ends the input after 64 MiB. A reader that failed to refuse would otherwise loop for
          // ever; this way it comes to an end and fails the check on the amount.
          if (handed >= 64 * 1024 * 1024) return std::size_t{0};
          // Fills all the room offered, so the amount handed over is as much as the reader asked
          // for.
          std::memset(buffer, byte, capacity);
          handed += capacity;
          return capacity;
        },
        4096);
    LegacyConfig config;
    // Printed as a number, since a NUL or a line end would not show in the message.
    EXPECT_THROW(parseLegacyConfig(in, config), UpgradeError) << int{byte};
    // The allowance is above the 8 KiB that the settings may take, because input is fetched by the
    // buffer and not by the line.
    EXPECT_LE(handed, 16u * 1024) << int{byte};
  }
}

// What was seen of the file as a whole, for the notes below the completion.
TEST(Reader, TellsWhatItSawOfTheFile) {
  // Empty traits mean that nothing is expected to be noted, and a case names only the flags that
  // should be set. An 8-bit byte without a UTF-8 mark sets none, and a single CR CR LF is enough
  // for doubledLineEnds. In the last case an LF CR comes after plain LF line ends: the first line
  // end decides, so it is not counted as one.
  const struct {
    std::string input;
    FileTraits traits;
  } kCases[] = {
      {configText({kSeven}), {}},
      {configText({"CAF\xc9,1"}), {}},
      {kMark + configText({kSeven}), {.utf8Mark = true}},
      {kMark + configText({"CAF\xc3\x89,1"}), {.utf8Mark = true, .beyondAscii = true}},
      {kMark + configText({}, settingLinesWith({{5, "Caf\xc3\xa9"}})),
       {.utf8Mark = true, .beyondAscii = true}},
      // After the marker nothing counts.
      {kMark + configText({kSeven}) + "Caf\xc3\xa9\r\r\n", {.utf8Mark = true}},
      {withLineEnds(configText({kSeven}), "\r\r\n"), {.doubledLineEnds = true}},
      {kSettingLines + kSeven + "\r\r\n;\r\n", {.doubledLineEnds = true}},
      {withLineEnds(configText({kSeven}), "\n\r"), {.lfCrLineEnds = true}},
      {withLineEnds(kSettingLines, "\n") + "\r" + kSeven + "\r\n", {}},
  };
  for (const auto& c : kCases) {
    // Printed through GoogleTest so that control bytes in the input appear as escapes in the
    // trace.
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(parseLegacyConfig(c.input).traits, c.traits);
  }
}

// Where each value was read and what was taken from it, for the list of what the upgrade changes:
// a blank line or a comma moves values off their own line numbers.
TEST(Reader, TellsWhereEachValueWasReadAndWhatWasTakenFromIt) {
  using enum TakenAway;
  // The lines of the thirteen values, in their order.
  using Lines = std::vector<std::size_t>;
  // Value N stands on line N as long as each line holds one value and no blank line comes between.
  const Lines kOwnLines = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  const struct {
    const char* what;
    std::string settings;
    Lines lines;
    TakenAway firstTakenAway;
  } kCases[] = {
      {"a value a line", kSettingLines, kOwnLines, kNothing},
      {"blank lines",
       "\r\n  \r\n" + settingLinesWith({{3, "\r\nthree"}}),
       {3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       kNothing},
      {"a comma in the first value",
       settingLinesWith({{1, "Harbor Light, Inc."}}),
       {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       kNothing},
      {"the four numbers on one line",
       dosText({"Harbor Light", "two", "three", "four", "Main", "1,0 25 0", "ABC", "30", "Y", "6"}),
       {1, 2, 3, 4, 5, 6, 6, 6, 6, 7, 8, 9, 10},
       kNothing},
      {"quotes", settingLinesWith({{1, "\"Harbor Light, Inc.\""}}), kOwnLines, kQuotes},
      {"quotes, then blanks", settingLinesWith({{1, "\"Harbor Light\"  \t"}}), kOwnLines, kQuotes},
      {"quotes, then more", settingLinesWith({{1, "\"Harbor\" Light"}}), kOwnLines,
       kQuotesAndAfter},
      {"quotes, then more and a comma",
       settingLinesWith({{1, "\"Harbor\" Light,two"}, {2, ""}}),
       {1, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
       kQuotesAndAfter},
      {"no closing quote", settingLinesWith({{1, "\"Harbor Light, Inc."}}), kOwnLines,
       kOpeningQuote},
      {"empty quotes", settingLinesWith({{1, "\"\""}}), kOwnLines, kQuotes},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Leniently, as an earlier release read them: some cases skip an empty line to a value.
    LegacyConfig config = parseLegacyConfig(configText({kSeven}, c.settings), ReadRules::kLenient);
    Lines lines;
    for (const ValueOrigin& origin : config.origins) lines.push_back(origin.line);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(config.origins[0].takenAway, c.firstTakenAway);
    // Starts at the second value: only the first is ever quoted in these cases, so a mark on a
    // later one would mean that it had been noted for the wrong value.
    for (std::size_t i = 1; i < config.origins.size(); ++i) {
      EXPECT_EQ(config.origins[i].takenAway, kNothing) << "value " << i + 1;
    }
  }
}

}  // namespace

namespace {

// The version 2.0 file this program writes, as lines without their line ends.
std::vector<std::string> upgradedLines(const std::vector<std::string>& items) {
  // Goes through the real reader and writer instead of keeping a copy of the version 2.0 text
  // here, so the checks below follow whatever the writer puts out.
  LegacyConfig config = parseLegacyConfig(configText(items));
  std::string text = collectLines([&](LineWriter& out) { writeUpgradedLines(config, out); });
  std::vector<std::string> lines;
  // Keeps the text before each CR LF and goes on two bytes later. Text after the last CR LF would
  // be left out, so the count of lines relies on the final line being ended too.
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// The edits below count on three items, directly after the thirteen settings: elements 13 to 15 of
// the written lines, with the marker at element 16.
const std::vector<std::string> kItems = {"GOLD,1500,30,0,Y,Y,Gold", "SILVER,900,30,0,Y,N,Silver",
                                         "BRONZE,500,7,0,N,N,Bronze"};
// Worked out while the program starts, so it needs kItems above it. An exception from the reader
// or the writer here would end the program before a single test had run.
const std::vector<std::string> kUpgraded = upgradedLines(kItems);

using Edit = std::vector<std::string> (*)(std::vector<std::string>);

// Changes nothing; it lets the table treat the untouched file as one more edit.
std::vector<std::string> asWritten(std::vector<std::string> lines) { return lines; }
// Only lines that are not blank count towards the first thirteen, so the keywords must still be
// found three lines further down. The line in the middle holds blanks alone, to check that it
// counts as blank too.
std::vector<std::string> blankLinesOnTop(std::vector<std::string> lines) {
  lines.insert(lines.begin(), {"", "  ", ""});
  return lines;
}
std::vector<std::string> lowerCase(std::vector<std::string> lines) {
  for (std::string& line : lines) {
    // The cast keeps tolower() within the range it is defined for when a byte is above 127.
    for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lines;
}
std::vector<std::string> notesDeleted(std::vector<std::string> lines) {
  // Cuts the file to 13 + 3 = 16 lines, so the marker line goes along with the notes. The settings
  // and the item lines are left to tell.
  lines.resize(13 + kItems.size());
  return lines;
}
std::vector<std::string> notesAndItemsDeleted(std::vector<std::string> lines) {
  // Keeps the settings alone, so the title and the keywords have to be proof enough.
  lines.resize(13);
  return lines;
}
std::vector<std::string> anItemDeleted(std::vector<std::string> lines) {
  // Element 14 is the second of the three items. Taking it out moves the marker and the notes up
  // by one, so they must not be looked for at fixed lines.
  lines.erase(lines.begin() + 14);
  return lines;
}
std::vector<std::string> lines8And9Swapped(std::vector<std::string> lines) {
  // A keyword counts on any of the first thirteen lines that are not blank, not just on the line
  // the writer gives it.
  std::swap(lines[7], lines[8]);
  return lines;
}
std::vector<std::string> otherChoices(std::vector<std::string> lines) {
  lines[6] = "NOTIFY";
  lines[7] = "YesSavings";
  lines[8] = "  NOACCOUNTING";
  return lines;
}
// Only the items, the marker and the notes still tell.
std::vector<std::string> settingsMadeOld(std::vector<std::string> lines) {
  // Writes over the first thirteen lines in place, so the lines passed in must number at least
  // thirteen.
  std::copy(kSettingValues.begin(), kSettingValues.end(), lines.begin());
  return lines;
}
std::vector<std::string> itemsAndMarkerOnly(std::vector<std::string> lines) {
  lines = settingsMadeOld(lines);
  // Cuts the file to 17 lines, the marker being the last. What remains is a single kind of sign,
  // the item endings, and three lines showing it still count as one, so the file is read as
  // version 1.2.
  lines.resize(13 + kItems.size() + 1);
  return lines;
}
std::vector<std::string> markerAndNotesOnly(std::vector<std::string> lines) {
  lines = settingsMadeOld(lines);
  // Puts the plain items back over elements 13 to 15, which takes away the endings that would
  // count as a sign. This works because the writer gives one line for each item.
  for (std::size_t i = 13; i < 13 + kItems.size(); ++i) lines[i] = kItems[i - 13];
  return lines;
}
// Thirteen values on line 1 (a name with commas, written without its quotes), so that line 2
// is read as the marker: the settings after it still tell.
std::vector<std::string> aMarkerAmongTheFirstLines(std::vector<std::string> lines) {
  lines[0] = "a,b,c,d,e,f,g,h,i,j,k,l,m";
  lines[1] = ";two";
  return lines;
}
// A version 1.2 file with one sign, or with what only looks like one.
std::vector<std::string> oneKeywordSetting(std::vector<std::string>) {
  // Builds a version 1.2 file from scratch; the lines passed in are not used.
  std::vector<std::string> lines(kSettingValues.begin(), kSettingValues.end());
  // Value 8 reads like a keyword, which makes one sign. The dated marker and the notes added below
  // must not supply the second.
  lines[7] = "NOSAVINGS";
  lines[8] = "0";
  lines.insert(lines.end(), kItems.begin(), kItems.end());
  lines.insert(lines.end(), {";-- Last Changed on 03/14/95  DO NOT REMOVE THIS LINE ---",
                             "Line 1:  Name of BBS", "Line 8:  Number of days to keep"});
  return lines;
}
std::vector<std::string> ownMarkerOnly(std::vector<std::string>) {
  std::vector<std::string> lines(kSettingValues.begin(), kSettingValues.end());
  lines.insert(lines.end(), kItems.begin(), kItems.end());
  // Takes the first two lines of the program's own notes block. They must not count as proof,
  // since version 1.2 files have marker lines too.
  lines.insert(lines.end(), kNotesBlock.begin(), kNotesBlock.begin() + 2);
  return lines;
}
// Its keywords quoted, its title and BELL edited, its marker dated, its notes kept.
std::vector<std::string> quotedKeywordsAndADatedMarker(std::vector<std::string> lines) {
  lines[4] = "=== Harbor Light Shop ===";
  lines[6] = "NOTIFY";
  lines[7] = "\"NOSAVINGS\"";
  // Blanks outside the quotes must not hide the keyword either.
  lines[8] = " \"YESACCOUNTING\" ";
  for (std::size_t i = 13; i < 13 + kItems.size(); ++i) lines[i] = kItems[i - 13];
  // Element 16 is the marker. Its wording is changed to show that the notes after it are
  // recognised whatever the marker says.
  lines[13 + kItems.size()] = ";-- Last Changed on 12/01/26  DO NOT REMOVE THIS LINE ---";
  return lines;
}
// The same without its notes: the quoted keywords alone tell.
std::vector<std::string> quotedKeywordsOnly(std::vector<std::string> lines) {
  lines = quotedKeywordsAndADatedMarker(lines);
  lines.resize(13 + kItems.size());
  return lines;
}
// Two of this program's notes, and nothing else of version 2.0.
std::vector<std::string> twoOwnNotesOnly(std::vector<std::string> lines) {
  lines = markerAndNotesOnly(lines);
  lines.resize(13 + kItems.size() + 1 + 8);
  return lines;
}
// As the version 1.2 sample is: a dated marker and a notes block of its own.
std::vector<std::string> aDatedMarkerAndNotes(std::vector<std::string>) {
  // Also built from scratch without the lines passed in. Its marker and notes are there to show
  // that neither is taken for a sign.
  std::vector<std::string> lines(kSettingValues.begin(), kSettingValues.end());
  lines.insert(lines.end(), kItems.begin(), kItems.end());
  lines.insert(lines.end(),
               {";-- Last Changed on 03/14/95  DO NOT REMOVE THIS LINE ---", "Line 1:  Name of BBS",
                "Line 14: Level, Cost, Days to add, $ to Add, Auto Upg, Taxable, Short Desc",
                "Sec Level  : This is the *exact* level name as defined in MAKEWILD"});
  return lines;
}
std::vector<std::string> keywordsInsideLines(std::vector<std::string> lines) {
  lines = settingsMadeOld(lines);
  // A keyword has to be the whole line. Here one is followed by a comma and a value, the other by
  // a further word, so neither counts.
  lines[6] = "BELL,0";
  lines[7] = "NOSAVINGS ACCOUNT";
  for (std::size_t i = 13; i < 13 + kItems.size(); ++i) lines[i] = kItems[i - 13];
  lines.resize(13 + kItems.size());
  return lines;
}
std::vector<std::string> keywordsAmongItems(std::vector<std::string>) {
  std::vector<std::string> lines(kSettingValues.begin(), kSettingValues.end());
  lines.insert(lines.end(), {"BELL", "NOSAVINGS", "YESACCOUNTING", kItems[0]});
  return lines;
}

// What an old file with an empty value (written "") upgrades to: an empty line, here line 2.
std::vector<std::string> anEmptySetting(std::vector<std::string> lines) {
  // An empty line among the settings is a reason to refuse on its own, with other words. The signs
  // of version 2.0 must come before it, or the user would be told to mend a file that is already
  // upgraded.
  lines[1] = "";
  return lines;
}
// The same where only two of its notes still tell, after the marker.
std::vector<std::string> anEmptySettingAndTwoOwnNotesOnly(std::vector<std::string> lines) {
  lines = twoOwnNotesOnly(lines);
  lines[1] = "";
  return lines;
}

// What an old value that began with a UTF-8 mark after a quote or a comma upgrades to: a line
// that begins with one.
std::vector<std::string> aSettingBeginningWithAMark(std::vector<std::string> lines) {
  // Would be refused as two files joined if the signs of version 2.0 did not take precedence, as
  // with the empty line.
  lines[1] = "\xEF\xBB\xBFtwo";
  return lines;
}

// The name is used as it stands for the test's name, so it may hold only letters, digits and
// underscores and must be unique. The edit gets its lines by value, so no case can disturb
// kUpgraded for the next.
struct VersionCase {
  const char* name;
  Edit edit;
  bool lineFeedsOnly;
  bool upgraded;
};

// The rows expected to be false show at most one kind of sign, and those expected to be true show
// at least two. A new row should keep to that, with the signs counted after its edit.
const VersionCase kVersionCases[] = {
    {"as_this_program_writes_it", asWritten, false, true},
    {"with_LF_line_ends", asWritten, true, true},
    {"blank_lines_added_at_the_top", blankLinesOnTop, false, true},
    {"in_lower_case", lowerCase, false, true},
    {"the_notes_deleted", notesDeleted, false, true},
    {"the_notes_and_items_deleted", notesAndItemsDeleted, false, true},
    {"an_item_deleted", anItemDeleted, false, true},
    {"lines_8_and_9_swapped", lines8And9Swapped, false, true},
    {"the_other_choices_of_lines_7_to_9", otherChoices, false, true},
    {"settings_of_version_1_2_before_its_items", settingsMadeOld, false, true},
    {"nothing_but_its_marker_and_notes", markerAndNotesOnly, false, true},
    {"nothing_but_two_of_its_notes", twoOwnNotesOnly, false, true},
    {"its_keywords_quoted_title_and_BELL_edited_marker_dated", quotedKeywordsAndADatedMarker, false,
     true},
    {"its_keywords_quoted_and_nothing_else", quotedKeywordsOnly, false, true},
    // Its items are the one sign left: the marker line is none.
    {"nothing_but_its_items_and_marker", itemsAndMarkerOnly, false, false},
    {"a_marker_among_its_first_lines", aMarkerAmongTheFirstLines, false, true},
    {"an_empty_setting", anEmptySetting, false, true},
    {"a_setting_beginning_with_a_UTF_8_mark", aSettingBeginningWithAMark, false, true},
    {"an_empty_setting_and_nothing_but_two_of_its_notes", anEmptySettingAndTwoOwnNotesOnly, false,
     true},
    {"version_1_2_with_a_value_reading_like_a_keyword", oneKeywordSetting, false, false},
    {"version_1_2_with_this_programs_marker", ownMarkerOnly, false, false},
    {"version_1_2_with_a_dated_marker_and_notes", aDatedMarkerAndNotes, false, false},
    {"version_1_2_with_keywords_inside_lines", keywordsInsideLines, false, false},
    {"version_1_2_with_keywords_among_its_items", keywordsAmongItems, false, false},
};

// The name is enough in a failure message; the other members are a function pointer and two flags.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class VersionCheck : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionCheck, KnowsAVersion2FileFromTwoSignsOrMore) {
  const VersionCase& c = GetParam();
  // Line ends are added only after the edit, so the edits can work on bare lines.
  std::string text = dosText(c.edit(kUpgraded));
  if (c.lineFeedsOnly) text = withLineEnds(text, "\n");
  EXPECT_EQ(isUpgradedConfig(text), c.upgraded);
  // A false answer could also mean that the text was refused for some other reason. Reading it in
  // full shows that it really passes as version 1.2.
  if (!c.upgraded) {
    EXPECT_NO_THROW(parseLegacyConfig(text)) << "it upgrades";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, VersionCheck, testing::ValuesIn(kVersionCases),
                         [](const testing::TestParamInfo<VersionCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// The refusal of a version 2.0 file names the two signs that proved it, with their lines.
TEST(Reader, NamesTheSignsOfVersion2WithTheirLines) {
  // Written out in full instead of taken from kAlreadyUpgraded, so that a change to that text,
  // which is what the user sees, fails here.
  const std::string kSaid = "is already a version 2.0 configuration:\n";
  std::vector<std::string> keywordsIn2And3(kSettingValues.begin(), kSettingValues.end());
  keywordsIn2And3[1] = "BELL";
  // In lower case and in quotes, yet the refusal is expected to name it as NOSAVINGS.
  keywordsIn2And3[2] = "\"nosavings\"";
  keywordsIn2And3.push_back(kSeven);
  const struct {
    std::vector<std::string> lines;
    std::string says;
  } kCases[] = {
      {kUpgraded, kSaid + "line 5 is the version 2.0 title, line 7 is BELL"},
      {keywordsIn2And3, kSaid + "line 2 is BELL, line 3 is NOSAVINGS"},
      {otherChoices(kUpgraded), kSaid + "line 5 is the version 2.0 title, line 8 is YESSAVINGS"},
      {blankLinesOnTop(settingsMadeOld(kUpgraded)),
       kSaid + "line 17 ends in ,,,1, line 22 is a version 2.0 note"},
      {twoOwnNotesOnly(kUpgraded),
       kSaid + "line 19 is a version 2.0 note, line 24 is a version 2.0 note"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.says);
    try {
      parseLegacyConfig(dosText(c.lines));
      // Reached only when nothing was thrown. Without it, a file that was wrongly accepted would
      // pass, because the comparison stands in the catch block.
      ADD_FAILURE() << "not refused";
    } catch (const UpgradeError& refusal) {
      EXPECT_EQ(refusal.what(), c.says);
    }
  }
}

// Read by the lenient rules, a file is read as an upgrade read it before the empty settings line
// and the joined files were refused; every other refusal stands.
TEST(Reader, TheLenientRulesLeaveOutOnlyTheNewerRefusals) {
  const std::string kEmptyLine4 = settingLinesWith({{4, ""}}) + "A,1\r\n;\r\n";
  LegacyConfig shifted = parseLegacyConfig(kEmptyLine4, ReadRules::kLenient);
  EXPECT_EQ(shifted.carried4, "Main") << "the next line read as that setting, as version 1.2 does";
  EXPECT_EQ(shifted.salesTax, "A");
  LegacyConfig joined = parseLegacyConfig(
      configText({kSeven, kMark + kSeven}, settingLinesWith({{2, kMark + "two"}})),
      ReadRules::kLenient);
  // The mark is not stripped here: only one at the very start of the file is dropped, so this one
  // stays as part of the value.
  EXPECT_EQ(joined.carried2, kMark + "two");
  EXPECT_EQ(std::vector<std::string>(joined.items.begin(), joined.items.end()),
            (std::vector<std::string>{kSeven, kMark + kSeven}));
  // The same text under the default rules, which shows that it was the lenient rules alone that
  // let it through.
  EXPECT_THROW(parseLegacyConfig(kEmptyLine4), UpgradeError);
  // One text for each of three refusals that both sets of rules share: a version 2.0 file, a last
  // item without its line end and with no marker, and settings that stop before the thirteenth.
  for (const std::string& refused :
       {dosText(kUpgraded), kSettingLines + kSeven, kSettingLines.substr(0, 20)}) {
    EXPECT_THROW(parseLegacyConfig(refused, ReadRules::kLenient), UpgradeError);
  }
}

}  // namespace
