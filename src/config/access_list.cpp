#include "config/access_list.h"

#include <algorithm>
#include <memory>

#include "config/ascii.h"

namespace {

// A level name as long as a huge line is upper-cased this much at a time, never copied whole.
constexpr std::size_t kPiece = 64 * 1024;

// Copies `text` to `to` in upper case; returns what it wrote.
std::string_view upperCopy(std::string_view text, char* to) {
  std::transform(text.begin(), text.end(), to, [](char c) { return toAsciiUpper(c); });
  return {to, text.size()};
}

}  // namespace

void writeAccessLines(const ItemLines& items, LineWriter& out) {
  auto name = std::make_unique<char[]>(kPiece);  // one buffer for every name: a list can be long
  for (std::string_view item : items) {
    std::string_view rest = item.substr(0, item.find(','));
    for (; rest.size() > kPiece; rest.remove_prefix(kPiece)) {
      out.write(upperCopy(rest.substr(0, kPiece), name.get()));
    }
    out.line(upperCopy(rest, name.get()), ":ALL");
  }
  out.line(";------  DO NOT REMOVE -----------");
  out.line("Item/Level Name Purchasing:Current Security Level");
}
