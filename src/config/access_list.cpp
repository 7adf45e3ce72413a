#include "config/access_list.h"

#include "config/ascii.h"

namespace {

// A level name as long as a huge line is upper-cased this much at a time, never copied whole.
constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

void writeAccessLines(const ItemLines& items, LineWriter& out) {
  std::string name;  // one buffer for every name: a list can be long
  for (std::string_view item : items) {
    std::string_view rest = item.substr(0, item.find(','));
    for (;;) {
      name.assign(rest.substr(0, kPiece));
      for (char& c : name) c = toAsciiUpper(c);
      rest.remove_prefix(name.size());
      if (rest.empty()) break;
      out.write(name);
    }
    out.line(name, ":ALL");
  }
  out.line(";------  DO NOT REMOVE -----------");
  out.line("Item/Level Name Purchasing:Current Security Level");
}
