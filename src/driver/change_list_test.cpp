#include "driver/change_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/legacy_reader.h"
#include "config/upgraded_writer.h"
#include "support/config_text.h"
#include "support/lines.h"

namespace {

using Rows = std::vector<std::string>;

// The settings of the sample configuration the program comes with.
const std::string kSampleSettings =
    dosText({"\"Harbor Light BBS, Est. 1994\"", "Harbor Light BBS", "Dana Whitfield",
             "(555) 555-0134", "Main Board", "1", "0", "25", "0", "ABC", "30", "Y", "6"});
const std::vector<std::string> kSampleItems = {
    "VISITOR,500,30,0,Y,N,Visitor access for one month",
    "MEMBER,1500,90,5,Y,Y,Member access for three months and $5 of credit",
    "Patron,5000,365,25,Y,Y,Patron access for a year and $25 of credit",
    "LIFETIME,25000,9999,0,Y,Y,Lifetime membership"};

Rows changesOf(const std::string& settings, const std::vector<std::string>& items = {}) {
  return changeList(parseLegacyConfig(configText(items, settings)), TextBytes::kEightBit);
}

// The rows of the thirteen settings, without those of the items and the notes.
Rows settingRows(Rows rows) {
  rows.resize(std::size(kSettings));
  return rows;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

TEST(ChangeList, SaysWhatBecomesOfEachSettingOfTheSample) {
  EXPECT_EQ(changesOf(kSampleSettings, kSampleItems),
            (Rows{
                "  Line 1 -> line 1, its quotes taken away: Harbor Light BBS, Est. 1994",
                "  Line 2 -> line 2: Harbor Light BBS",
                "  Line 3 -> line 3: Dana Whitfield",
                "  Line 4 -> line 4: (555) 555-0134",
                "  Added as line 5 (title): = ITEMS AVAILABLE FOR PURCHASE =",
                "  Line 5 -> line 6: Main Board",
                "  Line 6 dropped: 1",
                "  Line 7 dropped: 0",
                "  Line 8 dropped: 25",
                "  Line 9 dropped: 0",
                "  Added as line 7 (sysop notification): BELL",
                "  Added as line 8 (savings accounts): NOSAVINGS",
                "  Added as line 9 (built-in accounting): YESACCOUNTING",
                "  Line 10 -> line 10: ABC",
                "  Line 11 -> line 11: 30",
                "  Line 12 -> line 12: Y",
                "  Line 13 -> line 13: 6",
                "  Lines 14 to 17: the 4 item lines, each with ,,,1 added (Acc# 1)",
                "  Lines 18 to 60: the notes of version 2.0, in place of the old file's",
            }));
}

// Where a comma or a blank line moves values off their own lines, each row names the line the
// value was read from: the operator sees the shift before it is written.
TEST(ChangeList, NamesTheLineEachValueWasReadFrom) {
  Rows rows = settingRows(changesOf(settingLinesWith({{1, "Harbor Light, Inc."}})));
  EXPECT_EQ(rows[0], "  Line 1 -> line 1: Harbor Light");
  EXPECT_EQ(rows[1], "  Line 1 -> line 2: Inc.");
  EXPECT_EQ(rows[5], "  Line 4 -> line 6: four");
  EXPECT_EQ(rows[6], "  Line 5 dropped: Main");
  EXPECT_EQ(rows[16], "  Line 12 -> line 13: Y");

  rows = settingRows(changesOf("\r\n" + kSettingLines));
  EXPECT_EQ(rows[0], "  Line 2 -> line 1: Harbor Light");
  EXPECT_EQ(rows[16], "  Line 14 -> line 13: 6");
}

// What reading took from a value beyond its delimiters is named; an empty value is said to be.
TEST(ChangeList, NamesWhatReadingTookFromAValue) {
  const struct {
    std::string firstLine;
    std::string row;
  } kCases[] = {
      {"Harbor Light", "  Line 1 -> line 1: Harbor Light"},
      {"\"Harbor Light\"", "  Line 1 -> line 1, its quotes taken away: Harbor Light"},
      {"\"Harbor\" Light",
       "  Line 1 -> line 1, its quotes and what followed them taken away: Harbor"},
      {"\"Harbor Light", "  Line 1 -> line 1, its opening quote taken away: Harbor Light"},
      {"\"\"", "  Line 1 -> line 1, its quotes taken away, empty"},
      {",two", "  Line 1 -> line 1, empty"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.firstLine);
    EXPECT_EQ(changesOf(settingLinesWith({{1, c.firstLine}}))[0], c.row);
  }
}

// Each row that carries a value over or adds one says what the new file holds on that line, and
// no dropped value is in it: the list is read from the table the file is written from.
TEST(ChangeList, SaysWhatTheNewFileHoldsOnEachLine) {
  const std::string distinct = dosText({"one", "two", "three", "four", "five", "6", "7", "8", "9",
                                        "ten", "eleven", "twelve", "thirteen"});
  for (const std::string& settings : {distinct, "one, extra\r\n" + distinct.substr(5)}) {
    LegacyConfig config = parseLegacyConfig(configText(kSampleItems, settings));
    std::vector<std::string> written =
        linesOf(collectLines([&](LineWriter& out) { writeUpgradedLines(config, out); }));
    std::size_t dropped = 0;
    for (const std::string& row : settingRows(changeList(config, TextBytes::kEightBit))) {
      SCOPED_TRACE(row);
      std::size_t at = row.find("line ", 3);
      if (at == std::string::npos) {
        ASSERT_NE(row.find(" dropped: "), std::string::npos);
        std::string value = row.substr(row.find(": ") + 2);
        for (std::size_t line = 0; line < kNewSettingLines; ++line) EXPECT_NE(written[line], value);
        ++dropped;
        continue;
      }
      std::size_t line = std::stoul(row.substr(at + 5));
      EXPECT_EQ(row.substr(row.find(": ") + 2), written.at(line - 1));
    }
    EXPECT_EQ(dropped, 4u);
  }
}

// However long a value or however many the items, no row is wider than 79 columns; a value is
// cut short and its bytes shown as text.
TEST(ChangeList, KeepsEachRowTo79Columns) {
  std::string longValue(500, 'x');  // a setting's line holds 512 bytes at the most
  LegacyConfig config = parseLegacyConfig(
      configText({}, settingLinesWith({{1, longValue}, {2, "\"" + longValue + "\" more"}})));
  config.items = itemLinesOf(std::vector<std::string>(1'000'000, "LEVEL,1,2,3,Y,Y,Level"));
  Rows rows = changeList(config, TextBytes::kEightBit);
  for (const std::string& row : rows) EXPECT_LE(row.size(), 79u) << row;
  EXPECT_EQ(rows[0], "  Line 1 -> line 1: " + std::string(56, 'x') + "...");
  EXPECT_EQ(rows[1].substr(0, 68),
            "  Line 2 -> line 2, its quotes and what followed them taken away: xx");
  EXPECT_EQ(rows.at(17),
            "  Lines 14 to 1000013: the 1000000 item lines, each with ,,,1 added (Acc# 1)");
  EXPECT_EQ(rows.at(18),
            "  Lines 1000014 to 1000056: the notes of version 2.0, in place of the old");
  EXPECT_EQ(rows.at(19), "    file's");
  ASSERT_EQ(rows.size(), 20u);

  EXPECT_EQ(changesOf(settingLinesWith({{4, "\x1b[2J"}}))[3], "  Line 4 -> line 4: \\x1b[2J");
}

TEST(ChangeList, CountsTheItemLines) {
  Rows rows = changesOf(kSettingLines, {"GOLD,1500,30,0,Y,Y,Gold"});
  EXPECT_EQ(Rows(rows.begin() + 17, rows.end()),
            (Rows{"  Line 14: the item line, with ,,,1 added (Acc# 1)",
                  "  Lines 15 to 57: the notes of version 2.0, in place of the old file's"}));
  rows = changesOf(kSettingLines);
  EXPECT_EQ(Rows(rows.begin() + 17, rows.end()),
            (Rows{"  Lines 14 to 56: the notes of version 2.0, in place of the old file's"}));
}

}  // namespace
