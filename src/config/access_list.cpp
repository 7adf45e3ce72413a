#include "config/access_list.h"

#include <algorithm>
#include <bit>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "config/ascii.h"

namespace {

// A level name as long as a huge line is upper-cased this much at a time, never copied whole.
constexpr std::size_t kPiece = 64 * 1024;
// What follows each name: the item is for every caller.
constexpr std::string_view kEveryone = ":ALL";

// Copies `text` to `to` in upper case; returns what it wrote.
std::string_view upperCopy(std::string_view text, char* to) {
  std::transform(text.begin(), text.end(), to, [](char c) { return toAsciiUpper(c); });
  return {to, text.size()};
}

// Copies the bytes of `item` before its first comma (all of them if it has none) to `to` in
// upper case; returns the end of what it wrote, which may have been given as many bytes as the
// item has. Sixteen bytes at a time where SSE2 is (every x86-64): most names take one step, and
// no byte of them a branch, where a byte at a time the end of each name was a branch missed.
char* upperNameCopy(std::string_view item, char* to) {
  const char* at = item.data();
  const char* end = at + item.size();
#if defined(__SSE2__)
  constexpr std::ptrdiff_t kChunk = 16;
  const __m128i kCommas = _mm_set1_epi8(',');
  const __m128i kA = _mm_set1_epi8('a');
  const __m128i kLettersAfterA = _mm_set1_epi8('z' - 'a');
  const __m128i kCaseBit = _mm_set1_epi8('a' - 'A');
  for (; end - at >= kChunk; at += kChunk, to += kChunk) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i fromA = _mm_sub_epi8(bytes, kA);
    __m128i lower = _mm_cmpeq_epi8(_mm_min_epu8(fromA, kLettersAfterA), fromA);
    __m128i upper = _mm_sub_epi8(bytes, _mm_and_si128(lower, kCaseBit));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), upper);
    auto commas = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, kCommas)));
    if (commas != 0) return to + std::countr_zero(commas);
  }
#endif
  for (; at < end && *at != ','; ++at) *to++ = toAsciiUpper(*at);
  return to;
}

}  // namespace

void writeAccessLines(const ItemLines& items, LineWriter& out) {
  std::unique_ptr<char[]> name;  // one buffer for every name too long to make in place
  for (std::string_view item : items) {
    // One pass over the name, upper-cased straight into the writer's chunk, up to its comma: it
    // runs for every item, and took 31 ms of a million as a search, a copy and a line of it.
    if (char* at = out.lineRoom(item.size() + kEveryone.size())) {
      at = upperNameCopy(item, at);
      out.endLine(std::copy(kEveryone.begin(), kEveryone.end(), at));
      continue;
    }
    if (!name) name = std::make_unique<char[]>(kPiece);
    std::string_view rest = item.substr(0, item.find(','));
    for (; rest.size() > kPiece; rest.remove_prefix(kPiece)) {
      out.write(upperCopy(rest.substr(0, kPiece), name.get()));
    }
    out.line(upperCopy(rest, name.get()), kEveryone);
  }
  out.line(";------  DO NOT REMOVE -----------");
  out.line("Item/Level Name Purchasing:Current Security Level");
}
