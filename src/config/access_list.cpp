#include "config/access_list.h"

#include "config/ascii.h"

void writeAccessLines(const ItemLines& items, LineWriter& out) {
  std::string name;  // one buffer for every name: a list can be long
  for (std::string_view item : items) {
    name.assign(item.substr(0, item.find(',')));
    for (char& c : name) c = toAsciiUpper(c);
    out.line(name, ":ALL");
  }
  out.line(";------  DO NOT REMOVE -----------");
  out.line("Item/Level Name Purchasing:Current Security Level");
}
