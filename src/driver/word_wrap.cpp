#include "driver/word_wrap.h"

#include <algorithm>

std::vector<std::string> wrapWords(std::string_view text, std::size_t width) {
  width = std::max<std::size_t>(width, 1);
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t at = text.find_first_not_of(' '); at != std::string_view::npos;
       at = text.find_first_not_of(' ', at)) {
    std::string_view word = text.substr(at, text.find(' ', at) - at);
    at += word.size();
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    // A word wider than a line takes whole lines of its own, its end starting the next.
    for (; word.size() > width; word.remove_prefix(width)) {
      lines.emplace_back(word.substr(0, width));
    }
    line += word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}
