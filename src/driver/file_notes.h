// The notes below the completion on the old configuration as a whole, as its reading saw it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/legacy_config.h"

// In this order: the UTF-8 byte-order mark it began with, dropped, and if bytes beyond ASCII
// follow it, that the door shows them as other characters (it takes each byte for a character
// of the PC's own set); its doubled line ends, each read as one; its LF CR line ends, each read
// as one. A row each (the mark and the doubled line ends share one where they fit), of at most
// 79 columns with `configName` as long as an 8.3 name; none when there is nothing to tell.
std::vector<std::string> fileNotes(const FileTraits& traits, std::string_view configName);
