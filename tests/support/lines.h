// Plain strings into and out of the program's line classes, for the tests and the fuzzer: the
// program itself reads its lines from a file and writes them to one.
//
// Header only, so that the fuzz target, built without the test suite, can use it too.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/byte_reader.h"
#include "config/item_lines.h"
#include "config/line_writer.h"

// Hands on `text` as a file would, as many bytes at a time as the reader asks for; read through
// a small buffer, it comes in pieces. `text` must outlive the reader.
inline ByteReader::Fill fillFrom(std::string_view text) {
  return [text](char* buffer, std::size_t capacity) mutable {
    std::size_t n = std::min(capacity, text.size());
    std::memcpy(buffer, text.data(), n);
    text.remove_prefix(n);
    return n;
  };
}

// Item lines holding `lines`, in order.
inline ItemLines itemLinesOf(const std::vector<std::string>& lines) {
  ItemLines items;
  for (std::string_view line : lines) items.keepItem(line);
  return items;
}

// The lines `write` produces, as one string.
inline std::string collectLines(const std::function<void(LineWriter&)>& write) {
  std::string text;
  LineWriter writer([&text](std::string_view bytes) { text += bytes; });
  write(writer);
  writer.flush();
  return text;
}
