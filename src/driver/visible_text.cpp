#include "driver/visible_text.h"

namespace {

constexpr std::string_view kCut = "...";

// How one byte shows: a control byte as \xNN, any other as itself.
std::string shown(char byte) {
  constexpr char kHex[] = "0123456789abcdef";
  auto c = static_cast<unsigned char>(byte);
  if (c >= 0x20 && (c < 0x7f || c > 0x9f)) return std::string(1, byte);
  return {'\\', 'x', kHex[c >> 4], kHex[c & 0xf]};
}

}  // namespace

std::string visibleText(std::string_view bytes, std::size_t width) {
  std::string whole;
  for (char byte : bytes) {
    whole += shown(byte);
    if (whole.size() > width) break;  // cut short below: a huge text is never shown whole
  }
  if (whole.size() <= width) return whole;
  std::string cut;
  for (char byte : bytes) {
    std::string next = shown(byte);
    if (cut.size() + next.size() + kCut.size() > width) break;
    cut += next;
  }
  return cut + std::string(kCut);
}
