#include "config/item_lines.h"

std::string& ItemLines::beginItem() { return bytes_; }

void ItemLines::endItem() { ends_.push_back(bytes_.size()); }

void ItemLines::cancelItem() { bytes_.resize(startOf(size())); }
