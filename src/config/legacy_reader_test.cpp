#include "config/legacy_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "support/config_text.h"

namespace {

const std::vector<std::string> kValues(kSettingValues.begin(), kSettingValues.end());

struct Parsed {
  std::vector<std::string> values;
  std::vector<std::string> items;
  bool operator==(const Parsed&) const = default;
};

void PrintTo(const Parsed& p, std::ostream* os) {
  *os << "values {";
  for (const auto& v : p.values) *os << '[' << v << ']';
  *os << "} items {";
  for (const auto& i : p.items) *os << '[' << i << ']';
  *os << '}';
}

Parsed flatten(const LegacyConfig& c) {
  Parsed p{{c.bbsName, c.carried2, c.carried3, c.carried4, c.conference, c.retiredNumbers[0],
            c.retiredNumbers[1], c.retiredNumbers[2], c.retiredNumbers[3], c.creditCards,
            c.timeToAdd, c.advancedChecking, c.salesTax},
           {}};
  for (std::string_view item : c.items) p.items.emplace_back(item);
  return p;
}

std::vector<std::string> withValues(std::initializer_list<std::pair<int, std::string>> changes) {
  std::vector<std::string> values = kValues;
  for (const auto& [index, value] : changes) values[index - 1] = value;
  return values;
}

// What a first line that reads as two values gives: every later value moves on by one, and
// the last becomes the first item.
Parsed shiftedBy(std::string first, std::string second) {
  std::vector<std::string> values = {std::move(first), std::move(second)};
  values.insert(values.end(), kValues.begin() + 1, kValues.end() - 1);
  return {values, {kValues.back()}};
}

// `text` with every CR LF made `end`.
std::string withLineEnds(std::string text, std::string_view end) {
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += end.size()) {
    text.replace(at, 2, end);
  }
  return text;
}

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
    {"no marker and no final line end", kSettingLines + "A,1\r\nB,2", {kValues, {"A,1", "B,2"}}},
    {"blank then semicolon is an item",
     configText({" ;not the marker"}),
     {kValues, {" ;not the marker"}}},
    {"value 13 followed by more on its line",
     kSettingLines.substr(0, kSettingLines.size() - 2) + ",more,here\r\nA,1\r\n;\r\n",
     {kValues, {"more,here", "A,1"}}},
    {"item lines keep blanks, quotes and commas",
     configText({"  \"GOLD\" , 1500,,\"a, b\"  "}),
     {kValues, {"  \"GOLD\" , 1500,,\"a, b\"  "}}},
    {"LF line ends", withLineEnds(configText({"A,1", "B,2"}), "\n"), {kValues, {"A,1", "B,2"}}},
    {"CR line ends", withLineEnds(configText({"A,1", "B,2"}), "\r"), {kValues, {"A,1", "B,2"}}},
    {"blanks around unquoted text go, blanks inside stay",
     settingLinesWith({{1, "   Harbor  Light   "}}),
     {withValues({{1, "Harbor  Light"}}), {}}},
    {"blank lines between values are skipped",
     settingLinesWith({{2, "\r\n\r\ntwo"}}),
     {kValues, {}}},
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
    {"Ctrl-Z ends the file", kSettingLines + "A,1\r\n\x1a" + "B,2\r\n;\r\n", {kValues, {"A,1"}}},
    {"8-bit bytes and NUL pass through",
     configText({std::string("\xc4\xcd,1,\0x", 7)},
                settingLinesWith({{1, "Caf\xe9 \xb0\xb1\xb2"}})),
     {withValues({{1, "Caf\xe9 \xb0\xb1\xb2"}}), {std::string("\xc4\xcd,1,\0x", 7)}}},
    {"an empty line among the items is an item",
     configText({"A,1", "", "B,2"}),
     {kValues, {"A,1", "", "B,2"}}},
    {"an empty file", "", {std::vector<std::string>(13), {}}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string itemName(int i) { return "LEVEL" + std::to_string(i) + ",100,30,0,Y,N,Level"; }

class ReaderCases : public testing::TestWithParam<Case> {};

TEST_P(ReaderCases, FromWholeText) {
  EXPECT_EQ(flatten(parseLegacyConfig(GetParam().input)), GetParam().expected);
}

// The same bytes arriving one at a time cross every buffer boundary there is.
TEST_P(ReaderCases, OneByteAtATime) {
  std::string_view rest = GetParam().input;
  ByteReader in([&rest](char* buffer, std::size_t) -> std::size_t {
    if (rest.empty()) return 0;
    buffer[0] = rest[0];
    rest.remove_prefix(1);
    return 1;
  });
  LegacyConfig config;
  parseLegacyConfig(in, config);
  EXPECT_EQ(flatten(config), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Reader, ReaderCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

TEST(Reader, KeepsEveryItemHoweverMany) {
  std::vector<std::string> items;
  for (int i = 1; i <= 1000; ++i) items.push_back(itemName(i));
  LegacyConfig config = parseLegacyConfig(configText(items));
  ASSERT_EQ(config.items.size(), 1000u);
  EXPECT_EQ(config.items[0], itemName(1));
  EXPECT_EQ(config.items[999], itemName(1000));
}

TEST(Reader, ReadsALineLongerThanItsBuffer) {
  std::string longItem(200'000, 'x');
  LegacyConfig config = parseLegacyConfig(configText({longItem}));
  ASSERT_EQ(config.items.size(), 1u);
  EXPECT_EQ(config.items[0], longItem);
}

}  // namespace

namespace {

struct VersionCase {
  const char* name;
  std::string text;
  bool upgraded;
};

const std::string kSevenLines = "Harbor\r\nb\r\nc\r\nd\r\n= ITEMS =\r\nMain Board\r\nBELL\r\n";

const VersionCase kVersionCases[] = {
    {"version 2.0 keywords", kSevenLines + "NOSAVINGS\r\nYESACCOUNTING\r\nABC\r\n", true},
    {"the other keywords", kSevenLines + "YESSAVINGS\r\nNOACCOUNTING\r\n", true},
    {"any case, blanks around", kSevenLines + "  nosavings\t\r\n YesAccounting \r\n", true},
    {"LF line ends", "a\nb\nc\nd\ne\nf\ng\nNOSAVINGS\nYESACCOUNTING\n", true},
    {"line 9 is the file's last", kSevenLines + "NOSAVINGS\r\nYESACCOUNTING", true},
    {"version 1.2 numbers", kSettingLines, false},
    {"keywords a line early", "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\nNOSAVINGS\r\nYESACCOUNTING\r\n",
     false},
    {"only one keyword", kSevenLines + "NOSAVINGS\r\n0\r\n", false},
    {"keywords inside a line", kSevenLines + "NOSAVINGS,\r\nYESACCOUNTING\r\n", false},
    {"too short", "a\r\nb\r\n", false},
};

TEST(VersionCheck, KnowsAnUpgradedFileByItsWholeLines8And9) {
  for (const VersionCase& c : kVersionCases) {
    ByteReader in(c.text);
    EXPECT_EQ(isUpgradedConfig(in), c.upgraded) << c.name;
  }
}

}  // namespace
