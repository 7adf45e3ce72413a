/*
 * Checks the written file as text: its settings, its items and its notes, split at CR LF and
 * compared line by line. Most cases fill a LegacyConfig by hand, so that values reach the writer
 * untouched by the reader's rules. One case goes through parseLegacyConfig() instead, to hold the
 * reader's order and oldValue()'s numbering together.
 */
#include "config/upgraded_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/legacy_reader.h"
#include "support/config_text.h"
#include "support/lines.h"

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Splits only at the pair CR LF, so a lone CR or LF stays inside its line and makes a comparison
  // fail.
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // Text after the last CR LF is not returned as a line; it shows here, since `start` then stops
  // short of the end.
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  return lines;
}

LegacyConfig sampleConfig() {
  LegacyConfig config;
  // The comma is deliberate: read from an unquoted line, this name would be split into two values,
  // but the writer must put it out whole.
  config.bbsName = "Harbor Light, Inc.";
  config.carried2 = "two";
  config.carried3 = "three";
  config.carried4 = "four";
  config.conference = "Main Board";
  // Numbers long enough not to occur in the notes, which RetiredNumbersAreNotWritten searches
  // along with the rest.
  config.retiredNumbers = {"90817", "90827", "90837", "90847"};
  config.creditCards = "ABC";
  config.timeToAdd = "30";
  config.advancedChecking = "Y";
  config.salesTax = "6";
  return config;
}

std::vector<std::string> upgradedLines(const LegacyConfig& config) {
  return linesOf(collectLines([&](LineWriter& out) { writeUpgradedLines(config, out); }));
}

TEST(UpgradedConfig, SettingsThenNotesWhenThereAreNoItems) {
  std::vector<std::string> lines = upgradedLines(sampleConfig());
  std::vector<std::string> settings(lines.begin(), lines.begin() + 13);
  EXPECT_EQ(settings,
            (std::vector<std::string>{"Harbor Light, Inc.", "two", "three", "four",
                                      "= ITEMS AVAILABLE FOR PURCHASE =", "Main Board", "BELL",
                                      "NOSAVINGS", "YESACCOUNTING", "ABC", "30", "Y", "6"}));
  // Stops the test on a wrong count, before lines[13], the first line after the settings, is read.
  ASSERT_EQ(lines.size(), 13u + 43u);
  EXPECT_EQ(lines[13],
            ";-- Last Changed on  <date here>   DO NOT REMOVE THIS LINE -----------------");
  EXPECT_EQ(lines.back(), "D - Discover");
}

// The table the new file is written from names the old file's values in the order reading
// takes them.
TEST(UpgradedConfig, TheOldValuesAreNumberedInTheOrderOfTheFile) {
  // All thirteen differ, so two entries swapped in oldValue()'s array cannot pass.
  const std::vector<std::string> values = {"one",    "two",    "three",   "four", "five",
                                           "6",      "7",      "8",       "9",    "ten",
                                           "eleven", "twelve", "thirteen"};
  LegacyConfig config = parseLegacyConfig(configText({}, dosText(values)));
  for (std::size_t number = 1; number <= kLegacyValues; ++number) {
    EXPECT_EQ(oldValue(config, number), values[number - 1]) << "value " << number;
  }
}

TEST(UpgradedConfig, RetiredNumbersAreNotWritten) {
  std::string text = collectLines([](LineWriter& out) { writeUpgradedLines(sampleConfig(), out); });
  for (const char* number : {"90817", "90827", "90837", "90847"}) {
    EXPECT_EQ(text.find(number), std::string::npos) << number;
  }
}

TEST(UpgradedConfig, EveryItemGetsTheThreeNewFieldsWhateverItHolds) {
  LegacyConfig config = sampleConfig();
  // Fewer fields, more fields, none, and a comma within the description: the extension goes on the
  // end regardless. The last item gives its length, 3, because its zero byte would otherwise end
  // the string after one byte.
  const std::vector<std::string> items = {"GOLD,1500,30,0,Y,Y,Gold", "TEN,1,2,3,4,5,6,7,8,9", "",
                                          "desc, with comma,1,2,3,4,5,6",
                                          std::string("\xb0\0\xff", 3)};
  config.items = itemLinesOf(items);
  std::vector<std::string> lines = upgradedLines(config);
  // Here 13 + 5 + 43 = 61 lines, with the items at indexes 13 to 17 and the marker at 18.
  ASSERT_EQ(lines.size(), 13u + items.size() + 43u);
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(lines[13 + i], items[i] + ",,,1");
  EXPECT_EQ(lines[13 + items.size()].substr(0, 3), ";--") << "the marker follows the items";
}

}  // namespace
