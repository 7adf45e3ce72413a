// Bytes from outside (a file, the command line) made safe to show on a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How the terminal takes the bytes above 127.
enum class TextBytes {
  kEightBit,  // each byte is a character of the terminal's 8-bit set
  kUtf8,      // UTF-8: a character may take several bytes
};

// `bytes` as text in at most `width` columns (at least 4): the control characters (C0, DEL and
// C1) as \xNN, never as themselves, so that no crafted text can send sequences to the terminal;
// cut short with "..." if longer. In UTF-8 a valid character passes whole (a C1 one as the \xNN
// of its bytes) and each byte of an invalid sequence shows as \xNN.
std::string visibleText(std::string_view bytes, std::size_t width,
                        TextBytes encoding = TextBytes::kEightBit);
