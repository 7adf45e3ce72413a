#include "config/access_list.h"

#include <algorithm>
#include <memory>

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

}  // namespace

void writeAccessLines(const ItemLines& items, LineWriter& out) {
  std::unique_ptr<char[]> name;  // one buffer for every name too long to make in place
  for (std::string_view item : items) {
    // One pass over the name, upper-cased straight into the writer's chunk, up to its comma: it
    // runs for every item, and took 31 ms of a million as a search, a copy and a line of it.
    if (char* at = out.lineRoom(item.size() + kEveryone.size())) {
      for (char c : item) {
        if (c == ',') break;
        *at++ = toAsciiUpper(c);
      }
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
