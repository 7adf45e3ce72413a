#include "config/item_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Enough items, of every length from none to several kilobytes, to fill many blocks: each must
// come back whole, by index and in order, wherever the blocks happen to end.
TEST(ItemLines, KeepsEveryItemWholeAcrossBlocks) {
  std::vector<std::string> expected;
  ItemLines items;
  for (int i = 0; i < 3000; ++i) {
    std::string item(static_cast<std::size_t>(i * 7 % 5000), static_cast<char>('a' + i % 26));
    if (i % 10 == 0) item.clear();
    items.beginItem().append(item);
    items.endItem();
    expected.push_back(item);
    if (i % 3 == 0) {  // a marker line, read and dropped
      items.beginItem().append(";dropped");
      items.cancelItem();
    }
  }
  ASSERT_EQ(items.size(), expected.size());
  std::size_t i = 0;
  for (std::string_view item : items) {
    ASSERT_EQ(item, expected[i]) << "item " << i << " in order";
    ASSERT_EQ(items[i], expected[i]) << "item " << i << " by index";
    ++i;
  }
}

}  // namespace
