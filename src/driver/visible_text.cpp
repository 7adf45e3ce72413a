#include "driver/visible_text.h"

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

// The characters of `bytes` as they show, one entry a column.
std::vector<std::string> shownCharacters(std::string_view bytes, TextBytes encoding) {
  std::vector<std::string> shown;
  while (!bytes.empty()) {
    std::size_t length = encoding == TextBytes::kUtf8 ? utf8Length(bytes) : 1;
    auto first = static_cast<unsigned char>(bytes[0]);
    bool control =
        length == 1 ? isControl(first)
                    : length == 2 && first == 0xc2 && static_cast<unsigned char>(bytes[1]) < 0xa0;
    if (length == 0) {
      shown.push_back(escaped(bytes.substr(0, 1)));  // a byte of no character
      length = 1;
    } else {
      std::string_view character = bytes.substr(0, length);
      shown.push_back(control ? escaped(character) : std::string(character));
    }
    bytes.remove_prefix(length);
  }
  return shown;
}

std::size_t columns(const std::string& piece) {
  return piece.starts_with("\\x") ? piece.size() : 1;
}

}  // namespace

std::string visibleText(std::string_view bytes, std::size_t width, TextBytes encoding) {
  std::vector<std::string> shown = shownCharacters(bytes, encoding);
  std::size_t total = 0;
  for (const std::string& piece : shown) total += columns(piece);
  std::string text;
  std::size_t used = 0;
  for (const std::string& piece : shown) {
    bool fits = total <= width ? true : used + columns(piece) + kCut.size() <= width;
    if (!fits) return text + std::string(kCut);
    text += piece;
    used += columns(piece);
  }
  return text;
}
