#include "config/item_lines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Appends `bytes` to the item being built as a reader does: never beyond its room.
void append(ItemLines& items, std::string_view bytes, std::size_t more = 0) {
  ItemLines::Block* block = &items.beginItem();
  while (items.room() < bytes.size()) block = &items.makeRoom(more);
  block->append(bytes);
}

// Enough items, of every length from none to tens of kilobytes (lengths of one, two and three
// bytes), to fill many blocks, kept whole or built piece by piece: each must come back whole and
// in order, wherever the blocks happen to end.
TEST(ItemLines, KeepsEveryItemWholeAcrossBlocks) {
  std::vector<std::string> expected;
  ItemLines items;
  for (int i = 0; i < 3000; ++i) {
    std::string item(static_cast<std::size_t>(i * 7919 % 20000), static_cast<char>('a' + i % 26));
    if (i % 10 == 0) item.clear();
    if (i % 2 == 0) {
      items.keepItem(item);
    } else {
      append(items, item);
      items.endItem();
    }
    expected.push_back(item);
    if (i % 3 == 0) {  // a marker line, read and dropped
      append(items, ";dropped");
      items.cancelItem();
    }
  }
  ASSERT_EQ(items.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(items.begin(), items.end()), expected);
}

// No items, and a block left empty by the one line it held, dropped: the walk ends at once.
TEST(ItemLines, AnEmptyBlockHoldsNoItem) {
  ItemLines none;
  EXPECT_TRUE(none.begin() == none.end());
  ItemLines dropped;
  append(dropped, ";the marker, first");
  dropped.cancelItem();
  EXPECT_TRUE(dropped.begin() == dropped.end());
  dropped.keepItem("after it");
  EXPECT_EQ(std::vector<std::string>(dropped.begin(), dropped.end()),
            std::vector<std::string>{"after it"});
}

// A line longer than a block gets room for all that may still come in one step, not step by
// step as a string that doubles (which holds the line twice over as it moves it); the items
// before it stay where they are.
TEST(ItemLines, GivesALongLineRoomForAllThatMayComeAtOnce) {
  constexpr std::size_t kLong = 5 * 1024 * 1024;
  ItemLines items;
  append(items, "first");
  items.endItem();
  ItemLines::Block* block = &items.beginItem();
  block->append(std::string(items.room(), 'x'));  // fills its block, which it shares with "first"
  std::size_t built = items.pending().size();
  int steps = 0;
  for (; items.room() < kLong - built; ++steps) block = &items.makeRoom(kLong - built);
  EXPECT_EQ(steps, 2) << "a block of its own, then room for the rest at once";
  block->append(std::string(kLong - built, 'x'));
  items.endItem();
  std::vector<std::string> all(items.begin(), items.end());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], "first");
  EXPECT_EQ(all[1], std::string(kLong, 'x'));
}

// Without a hint a long line grows as a string does, its size doubling: it still comes whole.
TEST(ItemLines, GrowsALongLineWithoutAHint) {
  ItemLines items;
  append(items, std::string(3 * 1024 * 1024 + 7, 'y'));
  items.endItem();
  append(items, "after");
  items.endItem();
  EXPECT_EQ(std::vector<std::string>(items.begin(), items.end()),
            (std::vector<std::string>{std::string(3 * 1024 * 1024 + 7, 'y'), "after"}));
}

// A copy (a record read is copied whole) holds the same items in memory of its own: what the
// original does after, or its end, leaves the copy as it was.
TEST(ItemLines, ACopyKeepsItsItemsWhateverTheOriginalDoes) {
  std::vector<std::string> expected;
  auto original = std::make_unique<ItemLines>();
  for (int i = 0; i < 200; ++i) {
    expected.push_back(std::string(static_cast<std::size_t>(i * 997 % 70000), 'a'));
    append(*original, expected.back());
    original->endItem();
  }
  ItemLines copy = *original;
  ItemLines assigned;
  assigned = copy;
  append(*original, "one more");
  original->endItem();
  EXPECT_NE(*original, copy);
  original.reset();
  EXPECT_EQ(std::vector<std::string>(copy.begin(), copy.end()), expected);
  EXPECT_EQ(assigned, copy);
}

}  // namespace
