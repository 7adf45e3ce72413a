#include "config/byte_reader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr char kCtrlZ = 0x1A;

}  // namespace

ByteReader::ByteReader(Fill fill) : fill_(std::move(fill)), buffer_(kBufferSize) {}

ByteReader::ByteReader(std::string_view text)
    : ByteReader([text](char* buffer, std::size_t capacity) mutable {
        std::size_t n = std::min(capacity, text.size());
        std::memcpy(buffer, text.data(), n);
        text.remove_prefix(n);
        return n;
      }) {}

bool ByteReader::refill() {
  if (ended_) return false;
  next_ = 0;
  end_ = fill_(buffer_.data(), buffer_.size());
  if (const void* z = std::memchr(buffer_.data(), kCtrlZ, end_)) {
    end_ = static_cast<std::size_t>(static_cast<const char*>(z) - buffer_.data());
    ended_ = true;
  }
  if (end_ == 0) ended_ = true;
  return end_ > 0;
}

bool ByteReader::atEnd() { return next_ == end_ && !refill(); }

int ByteReader::peek() { return atEnd() ? -1 : static_cast<unsigned char>(buffer_[next_]); }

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
  takeUntil(isLineEnd, &out, keep);
  skipLineEnd();
}
