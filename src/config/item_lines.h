// The item lines of a configuration, in file order.
//
// A configuration can hold a great many items, so they are kept end to end in one buffer
// rather than as a string each.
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
  std::string_view operator[](std::size_t i) const {
    return std::string_view(bytes_).substr(startOf(i), ends_[i] - startOf(i));
  }
  Iterator begin() const;
  Iterator end() const;

  // Builds the next item in place: append its bytes to the string returned by beginItem(), then
  // keep it with endItem() or drop it with cancelItem().
  std::string& beginItem();
  void endItem();
  void cancelItem();
  // Room for `bytes` of item text, so that a large file is read without reallocation.
  void reserve(std::size_t bytes) { bytes_.reserve(bytes); }

  bool operator==(const ItemLines& other) const = default;

 private:
  std::size_t startOf(std::size_t i) const { return i == 0 ? 0 : ends_[i - 1]; }

  std::string bytes_;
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
  std::string_view operator*() const { return (*lines_)[index_]; }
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
};

inline ItemLines::Iterator ItemLines::begin() const { return {this, 0}; }
inline ItemLines::Iterator ItemLines::end() const { return {this, size()}; }
