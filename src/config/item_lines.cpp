#include "config/item_lines.h"

#include <algorithm>

namespace {

// A new item starts a new block once the last one holds this much; an item never spans two.
constexpr std::size_t kBlockSize = 1024 * 1024;

}  // namespace

std::string_view ItemLines::operator[](std::size_t i) const {
  // The first block that ends at or after the item's end: an item never spans two blocks.
  auto block = std::lower_bound(blockStarts_.begin(), blockStarts_.end(), ends_[i]);
  std::size_t from = block == blockStarts_.begin()
                         ? 0
                         : static_cast<std::size_t>(block - blockStarts_.begin()) - 1;
  return inBlock(i, from);
}

std::string& ItemLines::beginItem() {
  if (blocks_.empty() || blocks_.back().size() >= kBlockSize) {
    blockStarts_.push_back(startOf(size()));
    blocks_.emplace_back().reserve(kBlockSize);
  }
  return blocks_.back();
}

void ItemLines::endItem() { ends_.push_back(blockStarts_.back() + blocks_.back().size()); }

void ItemLines::cancelItem() { blocks_.back().resize(startOf(size()) - blockStarts_.back()); }

bool ItemLines::operator==(const ItemLines& other) const {
  return size() == other.size() && std::equal(begin(), end(), other.begin());
}
