#include "config/byte_reader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kCtrlZ = 0x1A;

// The first CR or LF in [start, limit), or limit. Lines are most of a file: memchr scans them
// many bytes at a time.
const char* firstLineEnd(const char* start, const char* limit) {
  const void* cr = std::memchr(start, '\r', static_cast<std::size_t>(limit - start));
  const char* end = cr != nullptr ? static_cast<const char*>(cr) : limit;
  const void* lf = std::memchr(start, '\n', static_cast<std::size_t>(end - start));
  return lf != nullptr ? static_cast<const char*>(lf) : end;
}

}  // namespace

ByteReader::ByteReader(Fill fill, std::size_t capacity, std::uint64_t size)
    : fill_(std::move(fill)),
      capacity_(capacity),
      buffer_(new char[capacity]),
      data_(buffer_.get()),
      size_(size) {}

ByteReader::ByteReader(std::string_view text)
    : data_(text.data()), end_(text.size()), ended_(true) {
  stopAtCtrlZ();
  size_ = end_;
}

void ByteReader::stopAtCtrlZ() {
  if (next_ == end_) return;  // nothing to search, and perhaps no buffer either
  if (const void* z = std::memchr(data_ + next_, kCtrlZ, end_ - next_)) {
    end_ = static_cast<std::size_t>(static_cast<const char*>(z) - data_);
    ended_ = true;
  }
}

bool ByteReader::refill() {
  if (ended_) return false;
  before_ += end_;
  next_ = 0;
  end_ = fill_(buffer_.get(), capacity_);
  if (end_ == 0) ended_ = true;
  stopAtCtrlZ();
  return end_ > 0;
}

bool ByteReader::atEnd() { return next_ == end_ && !refill(); }

bool ByteReader::skipLineEnd() {
  if (atEnd()) return false;
  char c = data_[next_];
  if (c == '\n') {
    ++next_;
    return true;
  }
  if (c != '\r') return false;
  ++next_;
  if (!atEnd() && data_[next_] == '\n') ++next_;
  return true;
}

ByteReader::LineStop ByteReader::readLine(std::string& out, std::size_t most) {
  while (!atEnd()) {
    const char* start = data_ + next_;
    std::size_t reach = std::min(end_ - next_, most);
    std::size_t length = static_cast<std::size_t>(firstLineEnd(start, start + reach) - start);
    out.append(start, length);
    next_ += length;
    most -= length;
    if (length < reach || most == 0) break;  // at a line end, or as far as it may go
  }
  if (atEnd()) return LineStop::kDataEnd;
  return skipLineEnd() ? LineStop::kLineEnd : LineStop::kLimit;
}
