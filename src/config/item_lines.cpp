#include "config/item_lines.h"

std::string_view ItemLines::operator[](std::size_t i) const {
  std::size_t start = startOf(i);
  return std::string_view(bytes_).substr(start, ends_[i] - start);
}

void ItemLines::add(std::string_view line) {
  beginItem().append(line);
  endItem();
}

std::string& ItemLines::beginItem() { return bytes_; }

void ItemLines::endItem() { ends_.push_back(bytes_.size()); }

void ItemLines::cancelItem() { bytes_.resize(startOf(size())); }
