#include "config/legacy_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string dos(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) (text += line) += "\r\n";
  return text;
}

// The thirteen values of section A, as a well-formed file holds them.
const std::string kSettings = dos(
    {"Harbor Light", "two", "three", "four", "Main", "1", "0", "25", "0", "ABC", "30", "Y", "6"});
const std::vector<std::string> kSettingValues = {
    "Harbor Light", "two", "three", "four", "Main", "1", "0", "25", "0", "ABC", "30", "Y", "6"};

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
  std::vector<std::string> values = kSettingValues;
  for (const auto& [index, value] : changes) values[index - 1] = value;
  return values;
}

struct Case {
  const char* name;
  std::string input;
  Parsed expected;
};

const std::vector<Case> kCases = {
    {"typical file",
     kSettings + dos({"GOLD,1500,30,0,Y,Y,Gold level", "SILVER,900,30,0,Y,N,Silver level",
                      ";-- marker", "Line 1:  notes are never read", "NOT,AN,ITEM"}),
     {kSettingValues, {"GOLD,1500,30,0,Y,Y,Gold level", "SILVER,900,30,0,Y,N,Silver level"}}},
    {"quoted value keeps its commas",
     dos({"\"Harbor Light, Inc.\""}) + kSettings.substr(kSettings.find('\n') + 1) + dos({";"}),
     {withValues({{1, "Harbor Light, Inc."}}), {}}},
    {"unquoted comma splits a value and shifts the rest",
     dos({"Harbor, Light"}) + kSettings.substr(kSettings.find('\n') + 1) + dos({";"}),
     {{"Harbor", "Light", "two", "three", "four", "Main", "1", "0", "25", "0", "ABC", "30", "Y"},
      {"6"}}},
    {"file ending right after value 13",
     kSettings.substr(0, kSettings.size() - 2),
     {kSettingValues, {}}},
    {"marker straight after the settings", kSettings + dos({";"}), {kSettingValues, {}}},
    {"marker as the last line, without a line end",
     kSettings + "A,1\r\nB,2\r\n;end",
     {kSettingValues, {"A,1", "B,2"}}},
    {"no marker: every line is an item",
     kSettings + "A,1\r\nB,2\r\n",
     {kSettingValues, {"A,1", "B,2"}}},
    {"no marker and no final line end", kSettings + "A,1\r\nB,2", {kSettingValues, {"A,1", "B,2"}}},
    {"blank then semicolon is an item",
     kSettings + dos({" ;not the marker", ";"}),
     {kSettingValues, {" ;not the marker"}}},
    {"value 13 followed by more on its line",
     kSettings.substr(0, kSettings.size() - 2) + ",more,here\r\nA,1\r\n;\r\n",
     {kSettingValues, {"more,here", "A,1"}}},
    {"item lines keep blanks, quotes and commas",
     kSettings + dos({"  \"GOLD\" , 1500,,\"a, b\"  ", ";"}),
     {kSettingValues, {"  \"GOLD\" , 1500,,\"a, b\"  "}}},
    {"LF line ends",
     "Harbor\nb\nc\nd\ne\n1\n2\n3\n4\nABC\n30\nY\n6\nA,1\nB,2\n;\n",
     {{"Harbor", "b", "c", "d", "e", "1", "2", "3", "4", "ABC", "30", "Y", "6"}, {"A,1", "B,2"}}},
    {"CR line ends",
     "Harbor\rb\rc\rd\re\r1\r2\r3\r4\rABC\r30\rY\r6\rA,1\rB,2\r;\r",
     {{"Harbor", "b", "c", "d", "e", "1", "2", "3", "4", "ABC", "30", "Y", "6"}, {"A,1", "B,2"}}},
    {"blanks around unquoted text go, blanks inside stay",
     dos({"   Harbor  Light   "}) + kSettings.substr(kSettings.find('\n') + 1),
     {withValues({{1, "Harbor  Light"}}), {}}},
    {"blank lines between values are skipped",
     dos({"Harbor Light", "", "", "two"}) + kSettings.substr(kSettings.find("three")),
     {kSettingValues, {}}},
    {"text after a closing quote is dropped",
     dos({"\"Harbor\" Light, more"}) + kSettings.substr(kSettings.find('\n') + 1),
     {{"Harbor", "more", "two", "three", "four", "Main", "1", "0", "25", "0", "ABC", "30", "Y"},
      {"6"}}},
    {"a quote left open ends at its line end",
     dos({"\"Harbor Light"}) + kSettings.substr(kSettings.find('\n') + 1),
     {withValues({{1, "Harbor Light"}}), {}}},
    {"an empty quoted value",
     dos({"\"\""}) + kSettings.substr(kSettings.find('\n') + 1),
     {withValues({{1, ""}}), {}}},
    {"a malformed number is kept as read, up to a blank",
     dos({"Harbor Light", "two", "three", "four", "Main", "12abc", "0 ", "25", "0", "ABC", "30",
          "Y", "6"}),
     {withValues({{6, "12abc"}}), {}}},
    {"numbers on one line, split by commas and blanks",
     dos({"Harbor Light", "two", "three", "four", "Main", "1, 0 25,0", "ABC", "30", "Y", "6"}),
     {kSettingValues, {}}},
    {"Ctrl-Z ends the file", kSettings + "A,1\r\n\x1a" + "B,2\r\n;\r\n", {kSettingValues, {"A,1"}}},
    {"8-bit bytes and NUL pass through",
     dos({"Caf\xe9 \xb0\xb1\xb2"}) + kSettings.substr(kSettings.find('\n') + 1) +
         std::string("\xc4\xcd,1,\0x\r\n;\r\n", 12),
     {withValues({{1, "Caf\xe9 \xb0\xb1\xb2"}}), {std::string("\xc4\xcd,1,\0x", 7)}}},
    {"an empty line among the items is an item",
     kSettings + dos({"A,1", "", "B,2", ";"}),
     {kSettingValues, {"A,1", "", "B,2"}}},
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
  std::string input = kSettings;
  for (int i = 1; i <= 1000; ++i) input += itemName(i) + "\r\n";
  LegacyConfig config = parseLegacyConfig(input + ";\r\n");
  ASSERT_EQ(config.items.size(), 1000u);
  EXPECT_EQ(config.items[0], itemName(1));
  EXPECT_EQ(config.items[999], itemName(1000));
}

TEST(Reader, ReadsALineLongerThanItsBuffer) {
  std::string longItem(200'000, 'x');
  LegacyConfig config = parseLegacyConfig(kSettings + longItem + "\r\n;\r\n");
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
    {"version 1.2 numbers", kSettings, false},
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
