// Item lines that do not have the seven fields of version 1.2. A comma in a short description
// makes one field more, and the fields the upgrade adds after it land one place too far to the
// right; the run names such lines below its completion message, so that the operator can put
// them right. The files are written as ever.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config/item_lines.h"
#include "driver/console.h"

inline constexpr std::size_t kItemFields = 7;
// The rows the notes may take below the completion message, so that the run keeps to the rows
// of the window it asked for (driver/screen_form.h).
inline constexpr std::size_t kMostShiftedRows = 3;

// The fields of an item line: its commas and one.
std::size_t countFields(std::string_view itemLine);

// A note for each item line that has not seven fields, in file order, naming its line in the new
// TOLVANE.CFG and its level name: at most kMostShiftedRows lines, the last saying how many more
// there are if they do not all fit. None for a file without such lines.
std::vector<std::string> shiftedItemNotes(const ItemLines& items);

// The notes, yellow, from the cursor down.
void showShiftedItems(Console& console, const ItemLines& items);
