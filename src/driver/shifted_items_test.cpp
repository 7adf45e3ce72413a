#include "driver/shifted_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lines.h"

namespace {

std::vector<std::string> notesOf(const std::vector<std::string>& lines,
                                 std::vector<std::string> leading = {}) {
  return itemNotes(itemLinesOf(lines), std::move(leading));
}

TEST(ItemNotes, NoneForItemLinesOfSevenFields) {
  EXPECT_TRUE(notesOf({}).empty());
  EXPECT_TRUE(notesOf({"GOLD,1500,30,0,Y,Y,Gold", "SILVER,900,30,0,Y,N,Silver"}).empty());
  EXPECT_TRUE(notesOf({"GOLD,1500,30,0,Y,Y,Gold"}).empty());
}

// Item i is line 14 + i of the new file; the level name is the text before the first comma. A
// field more is a comma in a description; fewer is a line cut short.
TEST(ItemNotes, NameEachLineByItsNewLineItsLevelAndItsLikelyCause) {
  EXPECT_EQ(
      notesOf({"GOLD,1500,30,0,Y,Y,Gold, with extras", "SILVER,900,30,0,Y,N,Silver", "SHORT,1,2"}),
      (std::vector<std::string>{
          "Line 14 (GOLD): 8 fields, version 1.2 has 7. A comma in its description?",
          "Line 16 (SHORT): 3 fields, version 1.2 has 7. It looks cut short.",
      }));
  EXPECT_EQ(notesOf({"NOCOMMA", "\x1b]0;owned\x07,1,2,3,4,5,6,7"}),
            (std::vector<std::string>{
                "Line 14 (NOCOMMA): 1 field, version 1.2 has 7. It looks cut short.",
                "Line 15 (\\x1b]0;o...): 8 fields, version 1.2 has 7. A comma in its description?",
            }));
  EXPECT_EQ(notesOf({"SHORT,1,2"}).size(), 1U);
  EXPECT_EQ(notesOf({"", "GOLD,1,2,3,4,5,6"}),
            std::vector<std::string>{
                "Line 14 is empty, where version 1.2 has an item line of 7 fields."});
}

TEST(ItemNotes, KeepToTheirRowsAndCountTheRest) {
  std::vector<std::string> lines(10, "LEVEL,1,2,3,4,5,6,7");
  lines[0] = "FIRST,1,2,3,4,5,6,7";
  lines[4] = "CLEAN,1,2,3,4,5,6";
  std::vector<std::string> notes = notesOf(lines);
  ASSERT_EQ(notes.size(), kMostNoteRows);
  EXPECT_TRUE(notes[0].starts_with("Line 14 (FIRST): 8 fields")) << notes[0];
  EXPECT_EQ(notes[1], "...and 8 more item lines without 7 fields.");
}

// Without rows to keep to (a transcript), every line is named, up to a hundred, then the rest
// counted.
TEST(ItemNotes, WithoutRowsNameAHundredAndCountTheRest) {
  std::vector<std::string> lines(120, "SHORT,1");
  lines[0] = "GOOD,1,2,3,4,5,6";
  std::vector<std::string> notes =
      itemNotes(itemLinesOf(lines), {}, TextBytes::kEightBit, kAnyRows);
  ASSERT_EQ(notes.size(), 102u);
  EXPECT_EQ(notes[0], "The door takes 14 levels; this file has 120 item lines.");
  EXPECT_TRUE(notes[1].starts_with("Line 15 (SHORT)")) << notes[1];
  EXPECT_TRUE(notes[100].starts_with("Line 114 (SHORT)")) << notes[100];
  EXPECT_EQ(notes[101], "...and 19 more item lines without 7 fields.");
  lines.resize(101);
  EXPECT_EQ(itemNotes(itemLinesOf(lines), {}, TextBytes::kEightBit, kAnyRows).back(),
            "Line 114 (SHORT): 2 fields, version 1.2 has 7. It looks cut short.");
}

// More items than the door's levels is pointed out, never refused; notes given first stand.
TEST(ItemNotes, MoreItemsThanTheDoorTakesArePointedOut) {
  std::vector<std::string> lines(15, "LEVEL,1,2,3,4,5,6");
  lines[3] = "ODD,1,2,3,4,5,6,7";
  EXPECT_EQ(notesOf(lines),
            (std::vector<std::string>{"The door takes 14 levels; this file has 15 item lines.",
                                      "Line 17 (ODD): 8 fields, version 1.2 has 7. A comma in its "
                                      "description?"}));
  lines.pop_back();
  EXPECT_TRUE(notesOf(lines).size() == 1 && notesOf(lines)[0].starts_with("Line 17 (ODD)"));
  EXPECT_EQ(notesOf({"A,1", "B,1"}, {"The earlier TOLVANE.OLD is kept as TOLVANE.O01."}),
            (std::vector<std::string>{"The earlier TOLVANE.OLD is kept as TOLVANE.O01.",
                                      "2 item lines without 7 fields."}));
}

// Where the rows run out, what did not fit is counted on the last one: no note is dropped.
TEST(ItemNotes, WhatDoesNotFitIsCountedNeverDropped) {
  std::vector<std::string> lines(15, "LEVEL,1,2,3,4,5,6");
  lines[2] = "SHORT,1,2";
  EXPECT_EQ(notesOf(lines, {"The earlier TOLVANE.OLD is kept as TOLVANE.O01."}),
            (std::vector<std::string>{"The earlier TOLVANE.OLD is kept as TOLVANE.O01.",
                                      "15 item lines, the door takes 14; 1 without 7 fields."}));
  lines[5] = "ODD,1,2,3,4,5,6,7";
  EXPECT_EQ(notesOf(lines),
            (std::vector<std::string>{"The door takes 14 levels; this file has 15 item lines.",
                                      "2 item lines without 7 fields."}));
  lines.resize(14);
  std::vector<std::string> notes = notesOf(lines);
  ASSERT_EQ(notes.size(), 2U);
  EXPECT_TRUE(notes[0].starts_with("Line 16 (SHORT)")) << notes[0];
  EXPECT_EQ(notes[1], "Line 19 (ODD): 8 fields, version 1.2 has 7. A comma in its description?");
  lines[6] = "THIRD,1";
  EXPECT_EQ(notesOf(lines)[1], "...and 2 more item lines without 7 fields.");
}

// However long a level name or line number, a note takes one row of the 80.
TEST(ItemNotes, EachFitsARow) {
  std::vector<std::string> lines(200, std::string(100, 'N') + ",1");
  lines[0] = std::string(100, 'N') + ",1,2,3,4,5,6,7";
  for (const std::string& note : notesOf(lines)) EXPECT_LT(note.size(), 80u) << note;
}

}  // namespace
