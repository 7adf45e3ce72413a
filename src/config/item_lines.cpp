#include "config/item_lines.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "platform/bulk_memory.h"

ItemLines::Block::Block(std::size_t capacity)
    : bytes_(static_cast<char*>(platform::allocateBulk(capacity))), capacity_(capacity) {}

ItemLines::Block::~Block() {
  if (bytes_ != nullptr) platform::freeBulk(bytes_, capacity_);
}

ItemLines::Block::Block(const Block& other) : Block(other.capacity_) { append(other); }

ItemLines::Block& ItemLines::Block::operator=(const Block& other) {
  if (this != &other) *this = Block(other);
  return *this;
}

ItemLines::Block::Block(Block&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ItemLines::Block& ItemLines::Block::operator=(Block&& other) noexcept {
  std::swap(bytes_, other.bytes_);
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
  return *this;
}

void ItemLines::Block::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  Block larger(capacity);
  larger.append(bytes_, size_);
  *this = std::move(larger);
}

ItemLines::Block ItemLines::newBlock(std::size_t needed) const {
  std::size_t doublings = std::min<std::size_t>(blocks_.size(), 6);
  return Block(std::max(std::min(kFirstBlockSize << doublings, kLargestBlockSize), needed));
}

void ItemLines::beginBlock(std::size_t needed) { blocks_.push_back(newBlock(needed)); }

ItemLines::Block& ItemLines::makeRoom(std::size_t more) {
  assert(!blocks_.empty());
  Block& block = blocks_.back();
  if (itemStart_ > 0) {
    // It shares its block with earlier items: it moves to one of its own, where any but a long
    // line fits.
    Block own = newBlock(0);
    own.append(std::string_view(block).substr(itemStart_));
    block.truncate(itemStart_);
    itemStart_ = 0;
    return blocks_.emplace_back(std::move(own));
  }
  // A long line, alone in its block: room for all that may still come, or else twice the room
  // it had.
  block.reserve(std::max(block.size() + more, 2 * block.capacity()));
  return block;
}

void ItemLines::endItem() {
  Block& block = blocks_.back();
  std::size_t start = itemStart_ + kMostLengthBytes;
  std::size_t length = block.size() - start;
  // The length in the bytes it takes, and the item moved up to it.
  char* at = putLength(length, block.data() + itemStart_);
  std::copy(block.data() + start, block.data() + block.size(), at);
  block.truncate(static_cast<std::size_t>(at - block.data()) + length);
  ++count_;
}

bool ItemLines::operator==(const ItemLines& other) const {
  return size() == other.size() && std::equal(begin(), end(), other.begin());
}
