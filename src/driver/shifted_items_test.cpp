#include "driver/shifted_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lines.h"

namespace {

TEST(CountFields, IsTheCommasAndOne) {
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"", 1},
      {"NOCOMMA", 1},
      {",", 2},
      {"GOLD,1500,30,0,Y,Y,Gold", 7},
      {"GOLD,1500,30,0,Y,Y,Gold, with extras", 8},
      {"\"A,B\",1,2", 4},  // quotes count for nothing
  };
  for (auto [line, fields] : cases) EXPECT_EQ(countFields(line), fields) << line;
}

TEST(ShiftedItemNotes, NoneForItemLinesOfSevenFields) {
  EXPECT_TRUE(shiftedItemNotes(itemLinesOf({})).empty());
  EXPECT_TRUE(
      shiftedItemNotes(itemLinesOf({"GOLD,1500,30,0,Y,Y,Gold", "SILVER,900,30,0,Y,N,Silver"}))
          .empty());
}

// Item i is line 14 + i of the new file; the level name is the text before the first comma.
TEST(ShiftedItemNotes, NameEachLineByItsNewLineAndItsLevel) {
  ItemLines items =
      itemLinesOf({"GOLD,1500,30,0,Y,Y,Gold, with extras", "SILVER,900,30,0,Y,N,Silver", "NOCOMMA",
                   "\x1b]0;owned\x07,1,2,3,4,5,6,7"});
  EXPECT_EQ(shiftedItemNotes(items),
            (std::vector<std::string>{
                "Line 14 (GOLD): 8 fields, version 1.2 has 7. A comma in its description?",
                "Line 16 (NOCOMMA): 1 field, version 1.2 has 7. A comma in its description?",
                "Line 17 (\\x1b]0;o...): 8 fields, version 1.2 has 7. A comma in its description?",
            }));
}

TEST(ShiftedItemNotes, KeepToTheirRowsAndCountTheRest) {
  std::vector<std::string> lines(10, "LEVEL,1,2,3,4,5,6,7");
  lines[0] = "FIRST,1,2,3,4,5,6,7";
  lines[4] = "CLEAN,1,2,3,4,5,6";
  std::vector<std::string> notes = shiftedItemNotes(itemLinesOf(lines));
  ASSERT_EQ(notes.size(), kMostShiftedRows);
  EXPECT_TRUE(notes[0].starts_with("Line 14 (FIRST): 8 fields")) << notes[0];
  EXPECT_TRUE(notes[1].starts_with("Line 15 (LEVEL): 8 fields")) << notes[1];
  EXPECT_EQ(notes[2], "...and 7 more item lines without 7 fields.");
}

// However long a level name or line number, a note takes one row of the 80.
TEST(ShiftedItemNotes, EachFitsARow) {
  std::vector<std::string> lines(200, std::string(100, 'N') + ",1");
  for (const std::string& note : shiftedItemNotes(itemLinesOf(lines)))
    EXPECT_LT(note.size(), 80u) << note;
}

}  // namespace
