#include "config/byte_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "config/item_fields.h"

namespace {

constexpr char kCtrlZ = ByteReader::kCtrlZ;
// The bytes after a CR that tell its line end: LF, or more CRs and then LF.
constexpr std::size_t kLookAhead = 8;

bool stopsAScan(char c) { return c == '\r' || c == '\n' || c == '\0' || c == kCtrlZ; }

bool isPadding(char c) { return c == kCtrlZ || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where a scan stopped: at the first CR, LF, NUL or Ctrl-Z, or at its limit; and how many commas
// came before (an item's fields are counted in the pass that finds its end).
struct Scan {
  const char* stop;
  std::size_t commas;
};

#if defined(__SSE2__)
// Every x86-64 has SSE2: sixteen bytes at a time, for the bytes up to 0x1A, which all four stops
// are and few text bytes are; each of those is then looked at. Against eight bytes at a time,
// the commas counted in a pass of their own, a run at a million items takes a fifth fewer
// instructions (callgrind). The commas are counted in bytes of their own, summed before any
// can overflow.
std::size_t sumOfBytes(__m128i counts) {
  __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
}

Scan scanLine(const char* start, const char* limit) {
  constexpr std::size_t kChunk = 16;
  constexpr std::size_t kMostChunksCounted = 255;
  const __m128i highestStop = _mm_set1_epi8(kCtrlZ);
  const __m128i commaBytes = _mm_set1_epi8(',');
  const __m128i places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const char* at = start;
  std::size_t commas = 0;
  while (static_cast<std::size_t>(limit - at) >= kChunk) {
    __m128i counts = _mm_setzero_si128();
    // Where this run of whole chunks ends, told once: a test per chunk of both bounds took a
    // sixth of the scan's instructions.
    const char* runEnd =
        at + std::min(static_cast<std::size_t>(limit - at) / kChunk, kMostChunksCounted) * kChunk;
    for (; at != runEnd; at += kChunk) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      __m128i isComma = _mm_cmpeq_epi8(bytes, commaBytes);
      auto low = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, highestStop), bytes)));
      for (; low != 0; low &= low - 1) {
        int place = std::countr_zero(low);
        if (!stopsAScan(at[place])) continue;
        __m128i before = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(place)), places);
        counts = _mm_sub_epi8(counts, _mm_and_si128(isComma, before));
        return {at + place, commas + sumOfBytes(counts)};
      }
      counts = _mm_sub_epi8(counts, isComma);
    }
    commas += sumOfBytes(counts);
  }
  for (; at < limit && !stopsAScan(*at); ++at) commas += *at == ',' ? 1 : 0;
  return {at, commas};
}
#else
Scan scanLine(const char* start, const char* limit) {
  const char* at = std::find_if(start, limit, stopsAScan);
  return {at, countFields(std::string_view(start, static_cast<std::size_t>(at - start))) - 1};
}
#endif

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

bool ByteReader::skip(std::string_view bytes) {
  ensure(bytes.size());
  if (end_ - next_ < bytes.size() || std::string_view(data_ + next_, bytes.size()) != bytes) {
    return false;
  }
  next_ += bytes.size();
  return true;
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

bool ByteReader::atEndOrCtrlZ() {
  if (next_ == end_ && !refill()) return true;
  if (strayCtrlZ_ || data_[next_] != kCtrlZ) return false;
  if (onlyPaddingFollows()) {
    endedAtCtrlZ_ = true;
    return true;
  }
  strayCtrlZ_ = true;
  return false;
}

bool ByteReader::skipOtherLineEnd() {
  if (data_[next_] != '\r') return false;
  ++next_;
  ensure(kLookAhead);
  // CR LF, or the CR CR LF (CR CR CR LF...) of a file converted twice or more: one line end.
  std::size_t crs = 0;
  while (next_ + crs < end_ && crs < kLookAhead - 1 && data_[next_ + crs] == '\r') ++crs;
  if (next_ + crs < end_ && data_[next_ + crs] == '\n') {
    next_ += crs + 1;
    doubledLineEnd_ = doubledLineEnd_ || crs > 0;
  }
  return true;
}

bool ByteReader::skipFirstLineEnd() {
  if (data_[next_] != '\n') {
    if (!skipOtherLineEnd()) return false;  // no line end: the limit came first
    lineEnds_ = LineEnds::kOthers;
    return true;
  }
  ++next_;
  ensure(1);
  // LF then CR: a file whose CR LF were turned the wrong way round, not LF and then an empty
  // line ended by CR (every next LF CR would make one more).
  lineEnds_ = next_ < end_ && data_[next_] == '\r' ? LineEnds::kLfCr : LineEnds::kOthers;
  if (lineEnds_ == LineEnds::kLfCr) ++next_;
  return true;
}

void ByteReader::skipCrAfterLf() {
  ensure(1);
  if (next_ < end_ && data_[next_] == '\r') ++next_;
}

ByteReader::Piece ByteReader::nextPiece(std::size_t& most) {
  stop_.reset();
  if (atEnd())
    stop_ = endedAtCtrlZ_ ? LineStop::kCtrlZEnd : LineStop::kDataEnd;
  else if (strayCtrlZ_)
    stop_ = LineStop::kCtrlZ;
  if (stop_ || most == 0) return {{}, true};
  const char* start = data_ + next_;
  std::size_t reach = std::min(end_ - next_, most);
  auto [stop, commas] = scanLine(start, start + reach);
  lineCommas_ += commas;
  auto length = static_cast<std::size_t>(stop - start);
  bool nul = length < reach && *stop == '\0';
  if (nul) ++length;  // part of the line, as any byte
  lineHeldNul_ = lineHeldNul_ || nul;
  next_ += length;
  most -= length;
  // Short of its reach, and at no NUL or Ctrl-Z: at a line end. At its reach the next call
  // tells: the buffer ended, or the limit came.
  return {{start, length}, length < reach && !nul && *stop != kCtrlZ};
}

bool ByteReader::nextPlainLine(PlainLine& line) const {
  // The first line end is read by readLine(), which tells what the line ends are.
  if (strayCtrlZ_ || lineEnds_ == LineEnds::kUnknown) return false;
  const char* start = data_ + next_;
  const char* end = data_ + end_;
  auto [stop, commas] = scanLine(start, end);
  if (stop == end) return false;  // it goes on past the buffer, or none is left
  std::size_t lineEnd = 0;
  if (*stop == '\n' && lineEnds_ == LineEnds::kOthers) lineEnd = 1;
  // LF CR, or an LF alone: whether the byte after it is a CR must be seen in the buffer.
  if (*stop == '\n' && lineEnds_ == LineEnds::kLfCr && end - stop >= 2) {
    lineEnd = stop[1] == '\r' ? 2 : 1;
  }
  if (*stop == '\r' && end - stop >= 2 && stop[1] == '\n') lineEnd = 2;
  if (lineEnd == 0) return false;  // at a NUL, a Ctrl-Z, a lone CR or doubled line ends
  auto length = static_cast<std::size_t>(stop - start);
  line = {{start, length}, commas, length + lineEnd};
  return true;
}

ByteReader::LineStop ByteReader::endLine() {
  if (stop_) return *stop_;
  return skipLineEnd() ? LineStop::kLineEnd : LineStop::kLimit;
}
