// Plain strings to and from the program's line classes, for the tests and the fuzzer: the
// program itself reads its items from a file and writes its lines to one.
//
// Header only, so that the fuzz target, built without the test suite, can use it too.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/item_lines.h"
#include "config/line_writer.h"

// Item lines holding `lines`, in order.
inline ItemLines itemLinesOf(const std::vector<std::string>& lines) {
  ItemLines items;
  for (std::string_view line : lines) {
    items.beginItem().append(line);
    items.endItem();
  }
  return items;
}

// The lines `write` produces, as one string.
inline std::string collectLines(const std::function<void(LineWriter&)>& write) {
  std::string text;
  LineWriter writer([&text](std::string_view bytes) { text += bytes; });
  write(writer);
  writer.finish();
  return text;
}
