#include "config/item_lines.h"

#include <algorithm>
#include <cassert>

namespace {

// A new item starts a new block once the last one holds this much; an item never spans two.
constexpr std::size_t kBlockSize = 1024 * 1024;
constexpr char kEndOfItem = '\n';

}  // namespace

std::string& ItemLines::beginItem() {
  if (blocks_.empty() || blocks_.back().size() >= kBlockSize) {
    blocks_.emplace_back().reserve(kBlockSize);
  }
  itemStart_ = blocks_.back().size();
  return blocks_.back();
}

std::size_t ItemLines::room() const {
  assert(!blocks_.empty());  // an item is being built
  const std::string& block = blocks_.back();
  // One byte stays free for the end of the item.
  return block.capacity() - std::min(block.capacity(), block.size() + 1);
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

void ItemLines::endItem() {
  assert(!blocks_.empty() && pending().find(kEndOfItem) == std::string_view::npos);
  blocks_.back().push_back(kEndOfItem);
  ++count_;
}

void ItemLines::cancelItem() {
  assert(!blocks_.empty());
  blocks_.back().resize(itemStart_);
}

bool ItemLines::operator==(const ItemLines& other) const {
  return size() == other.size() && std::equal(begin(), end(), other.begin());
}
