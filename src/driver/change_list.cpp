#include "driver/change_list.h"

#include <algorithm>
#include <string_view>

#include "config/upgraded_writer.h"
#include "driver/word_wrap.h"

namespace {

constexpr std::size_t kRowWidth = 79;  // the last column left free: no wrap, on any terminal
constexpr std::string_view kIndent = "  ";
constexpr std::string_view kGoingOn = "    ";  // a row's later lines, under its words
constexpr std::size_t kShortestValue = 4;      // the room a value gets at the least

std::string_view takenAwayWords(TakenAway takenAway) {
  switch (takenAway) {
    case TakenAway::kNothing:
      return {};
    case TakenAway::kQuotes:
      return ", its quotes taken away";
    case TakenAway::kOpeningQuote:
      return ", its opening quote taken away";
    case TakenAway::kQuotesAndAfter:
      return ", its quotes and what followed them taken away";
  }
  return {};
}

// `what` and then the value, cut short to the room left on the row.
std::string withValue(std::string what, std::string_view value, TextBytes names) {
  if (value.empty()) return what + ", empty";
  what += ": ";
  std::size_t room = std::max(kRowWidth - std::min(kRowWidth, what.size()), kShortestValue);
  return what + visibleText(value, room, names);
}

std::string settingRow(const SettingRow& row, const LegacyConfig& config, TextBytes names) {
  if (row.oldValue == 0) {
    return withValue(std::string(kIndent) + "Added as line " + std::to_string(row.newLine) + " (" +
                         std::string(row.meaning) + ")",
                     row.fixed, names);
  }
  const ValueOrigin& origin = config.origins[row.oldValue - 1];
  std::string what = std::string(kIndent) + "Line " + std::to_string(origin.line);
  what += row.newLine == 0 ? " dropped" : " -> line " + std::to_string(row.newLine);
  what += takenAwayWords(origin.takenAway);
  return withValue(std::move(what), oldValue(config, row.oldValue), names);
}

// "Lines 14 to 17", or "Line 14" for one.
std::string lineSpan(std::size_t first, std::size_t count) {
  if (count == 1) return "Line " + std::to_string(first);
  return "Lines " + std::to_string(first) + " to " + std::to_string(first + count - 1);
}

// A row of fixed words, on more lines where it is wider than one.
void addWords(std::vector<std::string>& rows, std::string_view words) {
  std::vector<std::string> lines = wrapWords(words, kRowWidth - kGoingOn.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    rows.push_back(std::string(i == 0 ? kIndent : kGoingOn) + lines[i]);
  }
}

}  // namespace

std::vector<std::string> changeList(const LegacyConfig& config, TextBytes names) {
  std::vector<std::string> rows;
  for (const SettingRow& row : kSettings) rows.push_back(settingRow(row, config, names));
  std::size_t items = config.items.size();
  std::size_t firstItem = kNewSettingLines + 1;
  if (items > 0) {
    addWords(rows, lineSpan(firstItem, items) + ": " +
                       (items == 1 ? "the item line, with "
                                   : "the " + std::to_string(items) + " item lines, each with ") +
                       std::string(kItemExtension) + " added (Acc# 1)");
  }
  addWords(rows, lineSpan(firstItem + items, kNotesBlock.size()) +
                     ": the notes of version 2.0, in place of the old file's");
  return rows;
}
