#include "config/byte_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr char kCtrlZ = 0x1A;
// The bytes after a CR that tell its line end: LF, or CR LF.
constexpr std::size_t kLookAhead = 2;

bool stopsAScan(char c) { return c == '\r' || c == '\n' || c == '\0' || c == kCtrlZ; }

bool isPadding(char c) { return c == kCtrlZ || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first CR, LF, NUL or Ctrl-Z in [start, limit), or limit. Lines are most of a file: they
// are scanned eight bytes at a time, for the bytes below 0x1B, which all four are and few text
// bytes are; each of those is then looked at. One pass, whichever line ends the file has.
const char* firstStop(const char* start, const char* limit) {
  const char* at = start;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    constexpr std::uint64_t kBelow = kOnes * 0x1B;
    for (; limit - at >= 8; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, at, sizeof word);
      // The high bit of each byte below 0x1B, and perhaps of some after the first (a borrow):
      // each is looked at, lowest first.
      for (std::uint64_t low = (word - kBelow) & ~word & kHighBits; low != 0; low &= low - 1) {
        const char* candidate = at + std::countr_zero(low) / 8;
        if (stopsAScan(*candidate)) return candidate;
      }
    }
  }
  while (at < limit && !stopsAScan(*at)) ++at;
  return at;
}

}  // namespace

ByteReader::ByteReader(Fill fill, std::size_t capacity, std::uint64_t size)
    : fill_(std::move(fill)),
      capacity_(capacity),
      buffer_(new char[capacity + kLookAhead]),
      data_(buffer_.get()),
      size_(size) {}

ByteReader::ByteReader(std::string_view text)
    : data_(text.data()), end_(text.size()), size_(text.size()), ended_(true) {}

bool ByteReader::refill() {
  if (ended_) return false;
  before_ += end_;
  next_ = 0;
  end_ = fill_(buffer_.get(), capacity_);
  if (end_ == 0) ended_ = true;
  return end_ > 0;
}

void ByteReader::ensure(std::size_t count) {
  if (end_ - next_ >= count || ended_) return;
  std::memmove(buffer_.get(), data_ + next_, end_ - next_);
  before_ += next_;
  end_ -= next_;
  next_ = 0;
  while (end_ < count && !ended_) {
    std::size_t got = fill_(buffer_.get() + end_, capacity_ + kLookAhead - end_);
    if (got == 0) ended_ = true;
    end_ += got;
  }
}

bool ByteReader::onlyPaddingFollows() {
  do {
    const char* start = data_ + next_;
    const char* stop = std::find_if_not(start, data_ + end_, isPadding);
    next_ += static_cast<std::size_t>(stop - start);
    if (next_ < end_) return false;
  } while (refill());
  return true;
}

bool ByteReader::atEnd() {
  if (next_ == end_ && !refill()) return true;
  if (strayCtrlZ_ || data_[next_] != kCtrlZ) return false;
  if (onlyPaddingFollows()) return true;
  strayCtrlZ_ = true;
  return false;
}

bool ByteReader::skipLineEnd() {
  char c = data_[next_];
  if (c == '\n') {
    ++next_;
    return true;
  }
  if (c != '\r') return false;
  ++next_;
  ensure(kLookAhead);
  if (next_ < end_ && data_[next_] == '\n') {
    ++next_;
  } else if (end_ - next_ >= 2 && data_[next_] == '\r' && data_[next_ + 1] == '\n') {
    next_ += 2;
    doubledLineEnd_ = true;
  }
  return true;
}

ByteReader::LineStop ByteReader::readLine(std::string& out, std::size_t most) {
  lineHeldNul_ = false;
  for (;;) {
    if (atEnd()) return LineStop::kDataEnd;
    if (strayCtrlZ_) return LineStop::kCtrlZ;
    if (most == 0) return skipLineEnd() ? LineStop::kLineEnd : LineStop::kLimit;
    const char* start = data_ + next_;
    std::size_t reach = std::min(end_ - next_, most);
    const char* stop = firstStop(start, start + reach);
    auto length = static_cast<std::size_t>(stop - start);
    bool nul = length < reach && *stop == '\0';
    if (nul) ++length;  // part of the line, as any byte
    lineHeldNul_ = lineHeldNul_ || nul;
    out.append(start, length);
    next_ += length;
    most -= length;
    if (length < reach && !nul && *stop != kCtrlZ)
      return skipLineEnd() ? LineStop::kLineEnd : LineStop::kLimit;
  }
}
