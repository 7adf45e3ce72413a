#include "driver/shifted_items.h"

#include <algorithm>

#include "driver/visible_text.h"

namespace {

// Item i of the record is line 14 + i of the new file, after its thirteen settings.
constexpr std::size_t kFirstItemLine = 14;
constexpr std::size_t kNoteWidth = 79;    // the last column left free: no wrap, on any terminal
constexpr std::size_t kShortestName = 4;  // the room a level name gets at the least

std::string note(std::size_t index, std::string_view item, std::size_t fields) {
  std::string front = "Line " + std::to_string(kFirstItemLine + index) + " (";
  std::string back = "): " + std::to_string(fields) + (fields == 1 ? " field" : " fields") +
                     ", version 1.2 has 7. A comma in its description?";
  std::size_t fixed = front.size() + back.size();
  std::size_t room = fixed + kShortestName < kNoteWidth ? kNoteWidth - fixed : kShortestName;
  return front + visibleText(item.substr(0, item.find(',')), room) + back;
}

}  // namespace

std::size_t countFields(std::string_view itemLine) {
  std::size_t commas = 0;
  for (char c : itemLine) commas += c == ',' ? 1 : 0;  // no branch: it vectorises
  return commas + 1;
}

std::vector<std::string> shiftedItemNotes(const ItemLines& items) {
  std::vector<std::string> notes;
  std::size_t shifted = 0;
  std::size_t i = 0;
  for (std::string_view item : items) {  // in order: no item is looked up
    std::size_t fields = countFields(item);
    if (fields != kItemFields && ++shifted <= kMostShiftedRows) {
      notes.push_back(note(i, item, fields));
    }
    ++i;
  }
  if (shifted > kMostShiftedRows) {
    notes.resize(kMostShiftedRows - 1);
    notes.push_back("...and " + std::to_string(shifted - notes.size()) +
                    " more item lines without 7 fields.");
  }
  return notes;
}

void showShiftedItems(Console& console, const ItemLines& items) {
  std::vector<std::string> notes = shiftedItemNotes(items);
  if (notes.empty()) return;
  console.setColour(kHighlightColour);
  for (const std::string& line : notes) console.writeLine(line);
  console.setColour(kTextColour);
}
