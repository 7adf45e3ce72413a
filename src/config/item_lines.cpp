#include "config/item_lines.h"

#include <algorithm>
#include <cassert>

ItemLines::Block ItemLines::newBlock() const {
  std::size_t doublings = std::min<std::size_t>(blocks_.size(), 6);
  Block block;
  // The string keeps a byte of its own after its capacity: the allocation is the size itself.
  block.reserve(std::min(kFirstBlockSize << doublings, kLargestBlockSize) - 1);
  return block;
}

ItemLines::Block& ItemLines::beginBlock() {
  blocks_.push_back(newBlock());
  itemStart_ = 0;
  return blocks_.back();
}

ItemLines::Block& ItemLines::makeRoom(std::size_t more) {
  assert(!blocks_.empty());
  Block& block = blocks_.back();
  if (itemStart_ > 0) {
    // It shares its block with earlier items: it moves to one of its own, where any but a long
    // line fits.
    Block own = newBlock();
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
