#include "driver/shifted_items.h"

#include <algorithm>

#include "driver/visible_text.h"

namespace {

// Item i of the record is line 14 + i of the new file, after its thirteen settings.
constexpr std::size_t kFirstItemLine = 14;
constexpr std::size_t kNoteWidth = 79;    // the last column left free: no wrap, on any terminal
constexpr std::size_t kShortestName = 4;  // the room a level name gets at the least

std::string note(std::size_t index, std::string_view item, std::size_t fields, TextBytes names) {
  if (item.empty()) {
    return "Line " + std::to_string(kFirstItemLine + index) +
           " is empty, where version 1.2 has an item line of 7 fields.";
  }
  std::string front = "Line " + std::to_string(kFirstItemLine + index) + " (";
  std::string back = "): " + std::to_string(fields) + (fields == 1 ? " field" : " fields") +
                     ", version 1.2 has 7. " +
                     (fields > kItemFields ? "A comma in its description?" : "It looks cut short.");
  std::size_t fixed = front.size() + back.size();
  std::size_t room = fixed + kShortestName < kNoteWidth ? kNoteWidth - fixed : kShortestName;
  return front + visibleText(item.substr(0, item.find(',')), room, names) + back;
}

std::size_t countShifted(const ItemLines& items) {
  return static_cast<std::size_t>(
      std::count_if(items.begin(), items.end(),
                    [](std::string_view item) { return countFields(item) != kItemFields; }));
}

std::string itemLines(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " item line" : " item lines");
}

}  // namespace

std::vector<std::string> itemNotes(const ItemLines& items, std::vector<std::string> leading,
                                   TextBytes names, std::size_t mostRows) {
  return itemNotes(items, countShifted(items), std::move(leading), names, mostRows);
}

std::vector<std::string> itemNotes(const ItemLines& items, std::size_t shiftedCount,
                                   std::vector<std::string> leading, TextBytes names,
                                   std::size_t mostRows) {
  std::vector<std::string> notes = std::move(leading);
  std::vector<std::string> shifted;
  // Enough to tell whether all fit: one more than may be shown.
  std::size_t toName = std::min({shiftedCount, mostRows, kMostLinesNamed + 1});
  std::size_t i = 0;
  for (auto item = items.begin(); shifted.size() < toName; ++item, ++i) {  // in order
    std::size_t fields = countFields(*item);
    if (fields != kItemFields) shifted.push_back(note(i, *item, fields, names));
  }
  std::string tooMany;
  if (items.size() > kDoorLevels) {
    tooMany = "The door takes " + std::to_string(kDoorLevels) + " levels; this file has " +
              itemLines(items.size());
  }
  std::size_t rows = notes.size() + (tooMany.empty() ? 0 : 1) + shiftedCount;
  if (rows <= mostRows && shiftedCount <= kMostLinesNamed) {
    if (!tooMany.empty()) notes.push_back(tooMany + ".");
    notes.insert(notes.end(), shifted.begin(), shifted.end());
    return notes;
  }
  // Too many for the rows: the notes given stand, the rest fill what is left, and the last row
  // tells what did not fit.
  if (!tooMany.empty() && notes.size() + 1 < mostRows) {
    notes.push_back(tooMany + ".");
    tooMany.clear();
  }
  std::size_t shown = 0;
  while (notes.size() + 1 < mostRows && shown < std::min(shiftedCount, kMostLinesNamed))
    notes.push_back(shifted[shown++]);
  std::size_t left = shiftedCount - shown;
  std::string rest;
  if (!tooMany.empty()) {
    rest = itemLines(items.size()) + ", the door takes " + std::to_string(kDoorLevels) + "; " +
           std::to_string(left) + (shown > 0 ? " more" : "") + " without 7 fields.";
  } else if (shown > 0) {
    rest = "...and " + std::to_string(left) + " more" +
           itemLines(left).substr(std::to_string(left).size()) + " without 7 fields.";
  } else {
    rest = itemLines(left) + " without 7 fields.";
  }
  notes.push_back(rest);
  return notes;
}
