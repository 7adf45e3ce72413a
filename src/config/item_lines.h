// The item lines of a configuration, in file order.
//
// They are kept end to end in a few large blocks, each item after its length, rather than as a
// string each: that is what keeps a run within its memory, 1.25 times the bytes it keeps and 8
// MiB. A run on a million items of 57 bytes (58,888,963 bytes, scripts/bench.sh) peaks at
// 60,548 KiB so, and at 113,124 KiB with a std::vector<std::string>, beyond its 80,079 KiB; it
// also takes 1.48 to 1.51 times the two dd copies so, against 1.94 to 2.15 (an allocation per
// item). Blocks, not one buffer: memory grows with the items read, never to twice their size,
// as a buffer that doubles would. The blocks grow from small ones, for a short file, to a few
// MiB, in the system's large pages (platform/bulk_memory.h). The length before each item (one
// byte for most) lets the writers walk the items without looking for their ends: a '\n' after
// each cost a search per item in each writer, 15 ms of a run at a million.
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
    char* data() { return bytes_; }
    const char* data() const { return bytes_; }
    operator std::string_view() const { return {bytes_, size_}; }

    // Appends `count` bytes; beyond the capacity, the block grows first as reserve() does.
    void append(const char* bytes, std::size_t count) {
      if (count > capacity_ - size_) reserve(size_ + count);
      std::copy(bytes, bytes + count, bytes_ + size_);
      size_ += count;
    }
    void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
    // Takes `count` more bytes as part of it, to be written through data() (within its
    // capacity).
    void extend(std::size_t count) {
      assert(count <= capacity_ - size_);
      size_ += count;
    }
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

  // Keeps `item` as the next item. The bytes must hold no line end.
  void keepItem(std::string_view item) {
    // Inline, as the other steps an item takes: they run for every item.
    std::size_t length = item.size();
    std::size_t needed = lengthBytes(length) + length;
    if (blocks_.empty() || room() < needed) {
      beginBlock(needed);
    }
    Block& block = blocks_.back();
    char* at = putLength(length, block.data() + block.size());
    std::copy(item.begin(), item.end(), at);
    block.extend(needed);
    ++count_;
  }

  // Builds the next item in place, for one whose length is not known before: append its bytes
  // to the block beginItem() returns, at most room() of them, then keep the item with endItem()
  // or drop it with cancelItem(). For more, makeRoom() first. The bytes must hold no line end.
  Block& beginItem() {
    if (blocks_.empty() || room() <= kMostLengthBytes) {
      beginBlock(kMostLengthBytes + 1);
    }
    Block& block = blocks_.back();
    itemStart_ = block.size();
    block.extend(kMostLengthBytes);  // the most its length may take, until it is known
    return block;
  }
  std::size_t room() const { return blocks_.back().capacity() - blocks_.back().size(); }
  // Makes room for more of the item being built and returns the block to go on with. `more`:
  // how many bytes may still come, if known (0 if not): a long line gets room for them all at
  // once, never twice its size.
  Block& makeRoom(std::size_t more);
  // The bytes of the item being built, so far.
  std::string_view pending() const {
    return std::string_view(blocks_.back()).substr(itemStart_ + kMostLengthBytes);
  }
  void endItem();
  void cancelItem() { blocks_.back().truncate(itemStart_); }

  bool operator==(const ItemLines& other) const;

 private:
  // A new item starts a new block once the last one is full; an item never spans two. The first
  // block is small, each next one twice the size of the one before, up to the largest.
  static constexpr std::size_t kFirstBlockSize = 64 * 1024;
  static constexpr std::size_t kLargestBlockSize = 4 * 1024 * 1024;
  // An item's length, before its bytes: seven bits a byte, the lowest first, each byte but the
  // last with its top bit set. Up to 127 bytes it takes one.
  static constexpr std::size_t kMostLengthBytes = 10;  // for any 64-bit length

  static std::size_t lengthBytes(std::size_t length) {
    std::size_t bytes = 1;
    for (; length >= 0x80; length >>= 7) ++bytes;
    return bytes;
  }
  static char* putLength(std::size_t length, char* at) {
    for (; length >= 0x80; length >>= 7) *at++ = static_cast<char>((length & 0x7F) | 0x80);
    *at++ = static_cast<char>(length);
    return at;
  }
  // The length at `at`, which moves on past it.
  static std::size_t takeLength(const char*& at) {
    std::size_t length = 0;
    for (int shift = 0;; shift += 7) {
      auto byte = static_cast<unsigned char>(*at++);
      length |= std::size_t{byte & 0x7Fu} << shift;
      if (byte < 0x80) return length;
    }
  }

  // A new block at the end, with room for at least `needed` bytes.
  void beginBlock(std::size_t needed);
  // A new block, empty, of the size the next one takes, or `needed` if that is more.
  Block newBlock(std::size_t needed) const;

  std::vector<Block> blocks_;
  std::size_t itemStart_ = 0;  // where the item being built starts in the last block
  std::size_t count_ = 0;
};

// Walks the blocks in order, each item found by the length before it. It holds where it is and
// where its block ends, not a block's index and offsets: those it would load from the blocks for
// every item, as any byte a writer stores may, for all the compiler knows, have changed them.
class ItemLines::Iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = std::string_view;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = std::string_view;

  Iterator() = default;
  // At the first item of `block` or after it, among the blocks up to `last` (not included).
  Iterator(const Block* block, const Block* last) : block_(block), last_(last) {
    if (block_ == last_) return;
    end_ = block_->data() + block_->size();
    settle(block_->data());
  }
  std::string_view operator*() const { return item_; }
  Iterator& operator++() {
    settle(item_.data() + item_.size());
    return *this;
  }
  Iterator operator++(int) {
    Iterator before = *this;
    ++*this;
    return before;
  }
  // Each item's length stands at a place of its own; the end has none.
  bool operator==(const Iterator& other) const { return length_ == other.length_; }

 private:
  // Moves on from `at` past the ends of blocks to the next item, if there is one, and reads its
  // length.
  void settle(const char* at) {
    while (at == end_) {
      if (++block_ == last_) {
        length_ = nullptr;
        return;
      }
      at = block_->data();
      end_ = at + block_->size();
    }
    length_ = at;
    std::size_t length = takeLength(at);
    item_ = std::string_view(at, length);
  }

  const Block* block_ = nullptr;
  const Block* last_ = nullptr;
  const char* end_ = nullptr;     // of the block
  const char* length_ = nullptr;  // where the item's length is; none at the end
  std::string_view item_;
};

inline ItemLines::Iterator ItemLines::begin() const {
  return {blocks_.data(), blocks_.data() + blocks_.size()};
}
inline ItemLines::Iterator ItemLines::end() const {
  return {blocks_.data() + blocks_.size(), blocks_.data() + blocks_.size()};
}
