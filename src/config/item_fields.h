// The fields of a version 1.2 item line, as the notes below the completion count them.
#pragma once

#include <cstddef>
#include <string_view>

inline constexpr std::size_t kItemFields = 7;

// The fields of an item line: its commas and one. (Quotes count for nothing.)
std::size_t countFields(std::string_view itemLine);
