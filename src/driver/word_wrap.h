// The program's own messages, broken into lines for a window narrower than they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// `text` as lines of at most `width` bytes (1 at the least), broken at the spaces between words;
// a word longer than a line is cut. Runs of spaces count as one.
std::vector<std::string> wrapWords(std::string_view text, std::size_t width);
