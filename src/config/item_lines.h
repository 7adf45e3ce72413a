// The item lines of a configuration, in file order.
//
// A configuration can hold a great many items, so they are kept end to end in a few large
// blocks rather than as a string each. Blocks, not one buffer: memory grows with the items read,
// never to twice their size, as a buffer that doubles would.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

class ItemLines {
 public:
  class Iterator;

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const;
  Iterator begin() const;
  Iterator end() const;

  // Builds the next item in place: append its bytes to the string returned by beginItem(), then
  // keep it with endItem() or drop it with cancelItem().
  std::string& beginItem();
  void endItem();
  void cancelItem();

  bool operator==(const ItemLines& other) const;

 private:
  // Where item i starts and ends, counted through all the blocks one after another.
  std::size_t startOf(std::size_t i) const { return i == 0 ? 0 : ends_[i - 1]; }
  // Item i, looked for from block `block` on, which is left at the item's block.
  std::string_view inBlock(std::size_t i, std::size_t& block) const;

  std::vector<std::string> blocks_;
  std::vector<std::size_t> blockStarts_;  // where each block starts, counted the same way
  std::vector<std::size_t> ends_;
};

class ItemLines::Iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = std::string_view;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = std::string_view;

  Iterator() = default;
  Iterator(const ItemLines* lines, std::size_t index) : lines_(lines), index_(index) {}
  std::string_view operator*() const { return lines_->inBlock(index_, block_); }
  Iterator& operator++() {
    ++index_;
    return *this;
  }
  Iterator operator++(int) {
    Iterator before = *this;
    ++index_;
    return before;
  }
  bool operator==(const Iterator& other) const { return index_ == other.index_; }

 private:
  const ItemLines* lines_ = nullptr;
  std::size_t index_ = 0;
  mutable std::size_t block_ = 0;  // the block of the item last read: items go in block order
};

// Inline: the writers call it once for every item of a list that may be very long.
inline std::string_view ItemLines::inBlock(std::size_t i, std::size_t& block) const {
  while (ends_[i] > blockStarts_[block] + blocks_[block].size()) ++block;
  std::size_t start = startOf(i) - blockStarts_[block];
  return std::string_view(blocks_[block]).substr(start, ends_[i] - startOf(i));
}

inline ItemLines::Iterator ItemLines::begin() const { return {this, 0}; }
inline ItemLines::Iterator ItemLines::end() const { return {this, size()}; }
