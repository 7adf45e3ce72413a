// Bytes from outside (a file, the command line) made safe to show on a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// `bytes` as text in at most `width` columns (at least 4): the control bytes (C0, DEL and C1) as
// \xNN, never as themselves, so that no crafted text can send sequences to the terminal; cut
// short with "..." if longer.
std::string visibleText(std::string_view bytes, std::size_t width);
