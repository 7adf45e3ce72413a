#include "driver/visible_text.h"

#include <cassert>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kCut = "...";

std::string escaped(std::string_view bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (char byte : bytes) {
    auto c = static_cast<unsigned char>(byte);
    text += {'\\', 'x', kHex[c >> 4], kHex[c & 0xf]};
  }
  return text;
}

bool isControl(unsigned char c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// The length of the valid UTF-8 character at the start of `bytes`, 0 if there is none.
std::size_t utf8Length(std::string_view bytes) {
  auto at = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  // For each lead byte: how many bytes follow, and the range the first of them must be in (which
  // rules out overlong forms, surrogates and code points past U+10FFFF).
  struct Form {
    unsigned char low, high;
    std::size_t follow;
    unsigned char firstLow, firstHigh;
  };
  constexpr Form kForms[] = {
      {0xc2, 0xdf, 1, 0x80, 0xbf}, {0xe0, 0xe0, 2, 0xa0, 0xbf}, {0xe1, 0xec, 2, 0x80, 0xbf},
      {0xed, 0xed, 2, 0x80, 0x9f}, {0xee, 0xef, 2, 0x80, 0xbf}, {0xf0, 0xf0, 3, 0x90, 0xbf},
      {0xf1, 0xf3, 3, 0x80, 0xbf}, {0xf4, 0xf4, 3, 0x80, 0x8f},
  };
  for (const Form& form : kForms) {
    if (lead < form.low || lead > form.high) continue;
    if (bytes.size() <= form.follow) return 0;
    if (at(1) < form.firstLow || at(1) > form.firstHigh) return 0;
    for (std::size_t i = 2; i <= form.follow; ++i) {
      if (at(i) < 0x80 || at(i) > 0xbf) return 0;
    }
    return form.follow + 1;
  }
  return 0;
}

// The code point of a valid UTF-8 character.
char32_t codePoint(std::string_view character) {
  auto byte = [&character](std::size_t i) { return static_cast<unsigned char>(character[i]); };
  if (character.size() == 1) return byte(0);
  constexpr unsigned char kLeadBits[] = {0, 0, 0x1f, 0x0f, 0x07};
  char32_t point = byte(0) & kLeadBits[character.size()];
  for (std::size_t i = 1; i < character.size(); ++i) point = (point << 6) | (byte(i) & 0x3f);
  return point;
}

// The characters a terminal shows two columns wide: the East Asian wide and full-width ones.
bool isWide(char32_t point) {
  constexpr std::pair<char32_t, char32_t> kWide[] = {
      {0x1100, 0x115f},   {0x2e80, 0x303e},   {0x3041, 0x33ff}, {0x3400, 0x4dbf},
      {0x4e00, 0x9fff},   {0xa000, 0xa4cf},   {0xac00, 0xd7a3}, {0xf900, 0xfaff},
      {0xfe30, 0xfe4f},   {0xff00, 0xff60},   {0xffe0, 0xffe6}, {0x1f300, 0x1f64f},
      {0x1f900, 0x1f9ff}, {0x20000, 0x3fffd},
  };
  for (auto [first, last] : kWide) {
    if (point >= first && point <= last) return true;
  }
  return false;
}

std::size_t columns(const std::string& piece) {
  if (piece.starts_with("\\x")) return piece.size();
  return piece.size() > 1 && isWide(codePoint(piece)) ? 2 : 1;
}

// The next character of `bytes` as it shows, and how many bytes of it that takes.
std::pair<std::string, std::size_t> nextShown(std::string_view bytes, TextBytes encoding) {
  std::size_t length = encoding == TextBytes::kUtf8 ? utf8Length(bytes) : 1;
  if (length == 0) return {escaped(bytes.substr(0, 1)), 1};  // a byte of no character
  auto first = static_cast<unsigned char>(bytes[0]);
  bool control = length == 1
                     ? isControl(first)
                     : length == 2 && first == 0xc2 && static_cast<unsigned char>(bytes[1]) < 0xa0;
  std::string_view character = bytes.substr(0, length);
  return {control ? escaped(character) : std::string(character), length};
}

}  // namespace

std::string visibleText(std::string_view bytes, std::size_t width, TextBytes encoding) {
  assert(width >= 4);  // room for a byte's \xNN, or the dots
  // Built a character at a time, and given up once it is past the width: a huge text costs no
  // more than a short one.
  std::string text;
  std::size_t used = 0;
  std::size_t cutAt = 0;  // where the text ends if it must be cut, the dots fitting after it
  while (!bytes.empty()) {
    auto [piece, length] = nextShown(bytes, encoding);
    used += columns(piece);
    if (used > width) {
      text.resize(cutAt);
      return text + std::string(kCut);
    }
    text += piece;
    if (used + kCut.size() <= width) cutAt = text.size();
    bytes.remove_prefix(length);
  }
  return text;
}
