// The presence probe: is the old configuration there to be read?
#pragma once

#include <optional>
#include <string_view>

#include "platform/files.h"

// The file `name` of `folder`, opened for reading, when it is a regular file this process can
// read; nothing otherwise, and nothing about it changes. The run reads the file through this
// one open, so that what was probed is what is read. An empty name is nothing at once; only the
// first 79 bytes of `name` count, and a NUL ends it earlier. A link, a folder, a FIFO or a device
// is nothing, without ever blocking.
std::optional<platform::InputFile> fileIsPresent(const platform::Folder& folder,
                                                 std::string_view name);
