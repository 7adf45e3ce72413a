// The files the upgrade reads and writes, all in the current directory.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kConfigName = "TOLVANE.CFG";
inline constexpr std::string_view kTemporaryConfigName = "NEWCFG.$$$";
inline constexpr std::string_view kAccessListName = "access.lst";
inline constexpr std::string_view kTemporaryAccessListName = "ACCESS.$$$";

// The name under which `wanted` stands in the current directory. The door's files often come
// from DOS media, where letter case means nothing, so when nothing stands under `wanted` itself
// an entry that matches it ignoring ASCII letter case is taken (the first in byte order, if
// several do). With no match at all, `wanted` itself.
std::string findIgnoringCase(std::string_view wanted);
