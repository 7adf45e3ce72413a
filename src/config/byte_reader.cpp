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

ByteReader::ByteReader(Fill fill, std::size_t capacity)
    : fill_(std::move(fill)),
      capacity_(capacity),
      buffer_(new char[capacity]),
      data_(buffer_.get()) {}

ByteReader::ByteReader(std::string_view text)
    : data_(text.data()), end_(text.size()), ended_(true) {
  stopAtCtrlZ();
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
  next_ = 0;
  end_ = fill_(buffer_.get(), capacity_);
  if (end_ == 0) ended_ = true;
  stopAtCtrlZ();
  return end_ > 0;
}

bool ByteReader::atEnd() { return next_ == end_ && !refill(); }

int ByteReader::peek() { return atEnd() ? -1 : static_cast<unsigned char>(data_[next_]); }

void ByteReader::skip() {
  if (!atEnd()) ++next_;
}

bool ByteReader::skipLineEnd() {
  int c = peek();
  if (c == '\n') {
    skip();
    return true;
  }
  if (c != '\r') return false;
  skip();
  if (peek() == '\n') skip();
  return true;
}

void ByteReader::readLine(std::string& out, std::size_t keep) {
  while (!atEnd()) {
    const char* start = data_ + next_;
    const char* stop = firstLineEnd(start, data_ + end_);
    std::size_t length = static_cast<std::size_t>(stop - start);
    std::size_t taken = std::min(length, keep);
    out.append(start, taken);
    keep -= taken;
    next_ += length;
    if (next_ < end_) break;
  }
  skipLineEnd();
}
