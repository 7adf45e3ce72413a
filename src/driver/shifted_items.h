// Item lines that do not have the seven fields of version 1.2, and more items than the door
// takes. A comma in a short description makes one field more, and the fields the upgrade adds
// after it land one place too far to the right; fewer fields mean a line cut short. The run
// names such lines below its completion message, so that the operator can put them right. The
// files are written as ever.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config/item_fields.h"
#include "config/item_lines.h"
#include "driver/visible_text.h"

// The levels the door takes, as the notes block of the new file says.
inline constexpr std::size_t kDoorLevels = 14;
// The rows the notes may take on the screen, below the completion message and the line on the
// old file, so that the run keeps to the rows of the window it asked for (driver/screen_form.h).
inline constexpr std::size_t kMostNoteRows = 2;
// A transcript has no rows to keep to: its notes name this many item lines at the most.
inline constexpr std::size_t kMostLinesNamed = 100;
inline constexpr std::size_t kAnyRows = static_cast<std::size_t>(-1);

// The notes below the completion, in this order: `leading` (each a row), one if there are more
// items than the door takes, and one for each item line that has not seven fields, in file
// order, naming its line in the new TOLVANE.CFG and its level name (shown as the terminal takes
// `names`). At most `rows` rows, naming kMostLinesNamed item lines at the most: the last row then
// says how many item lines more there are. None when all is well.
std::vector<std::string> itemNotes(const ItemLines& items, std::vector<std::string> leading,
                                   TextBytes names = TextBytes::kEightBit,
                                   std::size_t rows = kMostNoteRows);
// The same, with the count of item lines without seven fields known (as reading counts them):
// the items are looked at only as far as the lines to name, and not at all when none is.
std::vector<std::string> itemNotes(const ItemLines& items, std::size_t shiftedCount,
                                   std::vector<std::string> leading, TextBytes names,
                                   std::size_t rows);
