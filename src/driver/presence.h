// The presence probe: can a file be opened for reading?
#pragma once

#include <string_view>

// True when a file of this name can be opened for reading; nothing about it changes. An empty
// name is false at once. Only the first 79 bytes of `name` count, and a NUL ends it earlier.
// Anything but a regular file (a folder, a FIFO, a device) is false, without ever blocking.
bool fileIsPresent(std::string_view name);
