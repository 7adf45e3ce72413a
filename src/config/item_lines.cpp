#include "config/item_lines.h"

#include <algorithm>
#include <cassert>

std::string& ItemLines::beginBlock() {
  blocks_.emplace_back().reserve(kBlockSize);
  itemStart_ = 0;
  return blocks_.back();
}

std::string& ItemLines::makeRoom(std::size_t more) {
  assert(!blocks_.empty());
  std::string& block = blocks_.back();
  if (itemStart_ > 0) {
    // It shares its block with earlier items: it moves to one of its own, where any but a long
    // line fits.
    std::string own;
    own.reserve(kBlockSize);
    own.append(block, itemStart_);
    block.resize(itemStart_);
    itemStart_ = 0;
    return blocks_.emplace_back(std::move(own));
  }
  // A long line, alone in its block: room for all that may still come, or else twice the room
  // it had.
  block.reserve(std::max(block.size() + more + 1, 2 * block.capacity()));
  return block;
}

bool ItemLines::operator==(const ItemLines& other) const {
  return size() == other.size() && std::equal(begin(), end(), other.begin());
}
