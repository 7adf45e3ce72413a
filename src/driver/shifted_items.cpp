#include "driver/shifted_items.h"

#include <algorithm>

#include "driver/visible_text.h"

namespace {

// Item i of the record is line 14 + i of the new file, after its thirteen settings.
constexpr std::size_t kFirstItemLine = 14;
constexpr std::size_t kNoteWidth = 79;    // the last column left free: no wrap, on any terminal
constexpr std::size_t kShortestName = 4;  // the room a level name gets at the least

std::string note(std::size_t index, std::string_view item, std::size_t fields, TextBytes names) {
  std::string front = "Line " + std::to_string(kFirstItemLine + index) + " (";
  std::string back = "): " + std::to_string(fields) + (fields == 1 ? " field" : " fields") +
                     ", version 1.2 has 7. " +
                     (fields > kItemFields ? "A comma in its description?" : "It looks cut short.");
  std::size_t fixed = front.size() + back.size();
  std::size_t room = fixed + kShortestName < kNoteWidth ? kNoteWidth - fixed : kShortestName;
  return front + visibleText(item.substr(0, item.find(',')), room, names) + back;
}

}  // namespace

std::size_t countFields(std::string_view itemLine) {
  return static_cast<std::size_t>(std::count(itemLine.begin(), itemLine.end(), ',')) + 1;
}

bool hasShiftedItems(const ItemLines& items) {
  return std::any_of(items.begin(), items.end(),
                     [](std::string_view item) { return countFields(item) != kItemFields; });
}

std::vector<std::string> itemNotes(const ItemLines& items, std::vector<std::string> leading,
                                   TextBytes names) {
  std::vector<std::string> notes = std::move(leading);
  if (items.size() > kDoorLevels) {
    notes.push_back("The door takes up to " + std::to_string(kDoorLevels) +
                    " levels; this file has " + std::to_string(items.size()) + " item lines.");
  }
  std::size_t fixedNotes = notes.size();
  std::size_t shifted = 0;
  std::size_t i = 0;
  for (std::string_view item : items) {  // in order: no item is looked up
    std::size_t fields = countFields(item);
    if (fields != kItemFields && notes.size() <= kMostNoteRows)
      notes.push_back(note(i, item, fields, names));
    shifted += fields != kItemFields ? 1 : 0;
    ++i;
  }
  if (notes.size() > kMostNoteRows) {
    notes.resize(kMostNoteRows - 1);
    std::size_t shown = notes.size() > fixedNotes ? notes.size() - fixedNotes : 0;
    notes.push_back("...and " + std::to_string(shifted - shown) +
                    " more item lines without 7 fields.");
  }
  return notes;
}
