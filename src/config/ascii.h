// Letter case as the configuration files know it: ASCII a to z only, every other byte as it is.
#pragma once

#include <string>
#include <string_view>

inline char toAsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

inline std::string toAsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = toAsciiUpper(c);
  return upper;
}

inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (toAsciiUpper(a[i]) != toAsciiUpper(b[i])) return false;
  }
  return true;
}
