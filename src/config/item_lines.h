// The item lines of a configuration, in file order.
//
// They are kept end to end in a few large blocks, each item followed by a '\n' (an item line
// holds no line end), rather than as a string each: that is what keeps a run within its memory,
// 1.25 times the bytes it keeps and 8 MiB. A run on a million items of 57 bytes (58,888,963
// bytes, scripts/bench.sh) peaks at 60,548 KiB so, and at 113,124 KiB with a
// std::vector<std::string>, beyond its 80,079 KiB; it also takes 1.48 to 1.51 times the two dd
// copies so, against 1.94 to 2.15 (an allocation per item). Blocks, not one buffer: memory
// grows with the items read, never to twice their size, as a buffer that doubles would. The
// blocks grow from small ones, for a short file, to a few MiB, in the system's large pages
// (platform/bulk_memory.h).
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

class ItemLines {
 public:
  class Iterator;

  // Bytes kept end to end within a capacity made beforehand, in memory of platform/bulk_memory.h:
  // a string without its checks for every byte appended, which the reader does for every item.
  class Block {
   public:
    explicit Block(std::size_t capacity);
    ~Block();
    Block(const Block& other);
    Block& operator=(const Block& other);
    Block(Block&& other) noexcept;
    Block& operator=(Block&& other) noexcept;

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    operator std::string_view() const { return {bytes_, size_}; }

    // Appends `count` bytes; beyond the capacity, the block grows first as reserve() does.
    void append(const char* bytes, std::size_t count) {
      if (count > capacity_ - size_) reserve(size_ + count);
      std::copy(bytes, bytes + count, bytes_ + size_);
      size_ += count;
    }
    void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
    void append(std::size_t count, char byte);
    void push_back(char byte) { append(&byte, 1); }
    // Drops the bytes from `size` on.
    void truncate(std::size_t size) {
      assert(size <= size_);
      size_ = size;
    }
    // Makes the capacity at least `capacity`, moving the bytes to memory of that size.
    void reserve(std::size_t capacity);

   private:
    char* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
  };

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  Iterator begin() const;
  Iterator end() const;

  // Builds the next item in place: append its bytes to the block beginItem() returns, at most
  // room() of them, then keep the item with endItem() or drop it with cancelItem(). For more,
  // makeRoom() first. The bytes must hold no '\n'.
  Block& beginItem() {
    // Inline, as the other steps an item takes: they run for every item.
    if (blocks_.empty() || room() == 0) return beginBlock();
    itemStart_ = blocks_.back().size();
    return blocks_.back();
  }
  std::size_t room() const {
    const Block& block = blocks_.back();
    // One byte stays free for the end of the item.
    return block.capacity() - std::min(block.capacity(), block.size() + 1);
  }
  // Makes room for more of the item being built and returns the block to go on with. `more`:
  // how many bytes may still come, if known (0 if not): a long line gets room for them all at
  // once, never twice its size.
  Block& makeRoom(std::size_t more);
  // The bytes of the item being built, so far.
  std::string_view pending() const { return std::string_view(blocks_.back()).substr(itemStart_); }
  void endItem() {
    assert(pending().find(kEndOfItem) == std::string_view::npos);
    blocks_.back().push_back(kEndOfItem);
    ++count_;
  }
  void cancelItem() { blocks_.back().truncate(itemStart_); }

  bool operator==(const ItemLines& other) const;

 private:
  // A new item starts a new block once the last one is full; an item never spans two. The first
  // block is small, each next one twice the size of the one before, up to the largest.
  static constexpr std::size_t kFirstBlockSize = 64 * 1024;
  static constexpr std::size_t kLargestBlockSize = 4 * 1024 * 1024;
  static constexpr char kEndOfItem = '\n';

  // beginItem() in a new block.
  Block& beginBlock();
  // A new block, empty, of the size the next one takes.
  Block newBlock() const;

  std::vector<Block> blocks_;
  std::size_t itemStart_ = 0;  // where the item being built starts in the last block
  std::size_t count_ = 0;
};

// Walks the blocks in order, each item found by the '\n' after it.
class ItemLines::Iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = std::string_view;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = std::string_view;

  Iterator() = default;
  Iterator(const std::vector<Block>* blocks, std::size_t block) : blocks_(blocks), block_(block) {
    settle();
  }
  std::string_view operator*() const { return item_; }
  Iterator& operator++() {
    offset_ += item_.size() + 1;
    settle();
    return *this;
  }
  Iterator operator++(int) {
    Iterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const Iterator& other) const {
    return block_ == other.block_ && offset_ == other.offset_;
  }

 private:
  // Moves on past the ends of blocks to the next item, if there is one, and finds its end.
  void settle() {
    while (block_ < blocks_->size() && offset_ == (*blocks_)[block_].size()) {
      ++block_;
      offset_ = 0;
    }
    if (block_ == blocks_->size()) return;
    std::string_view rest = std::string_view((*blocks_)[block_]).substr(offset_);
    item_ = rest.substr(0, rest.find('\n'));
  }

  const std::vector<Block>* blocks_ = nullptr;
  std::size_t block_ = 0;
  std::size_t offset_ = 0;
  std::string_view item_;
};

inline ItemLines::Iterator ItemLines::begin() const { return {&blocks_, 0}; }
inline ItemLines::Iterator ItemLines::end() const { return {&blocks_, blocks_.size()}; }
