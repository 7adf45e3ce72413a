// The calls of the file layer that differ between systems, one form in posix_files.cpp and one
// in windows_files.cpp; files.cpp builds the shared life cycle of a new file on them. Each throws
// systemError() on failure unless said otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace platform::calls {

// Closes `file` (the file `name`, if known); false if the system reports a failure.
bool close(NativeFile file, const std::string& name = {});
// Creates `name` in the folder `folder`, which must not exist, for this process alone.
FileHandle createPrivate(NativeFile folder, const std::string& name);
// Writes some of `bytes` (at least one) to `file`, the file `name`; returns how many.
std::size_t writeSome(NativeFile file, std::string_view bytes, const std::string& name);
// Starts writing `length` bytes from `offset` to the disk without waiting; may do nothing.
void startWriteBack(NativeFile file, std::uint64_t offset, std::uint64_t length);
// Copies the whole of `source` into the empty `target` (the file `name`), holes kept as holes.
void copyData(NativeFile source, NativeFile target, const std::string& name);
// Gives `file` as much of `ownership` as this process may and the file system keeps.
void giveOwnership(NativeFile file, const std::string& name, const Ownership& ownership);
// Waits until the data of `file` is on the disk.
void flushToDisk(NativeFile file, const std::string& name);
// The same for `file` opened for reading only; false where the system cannot.
bool flushInput(NativeFile file, const std::string& name);
// Gives the open file `source` (the file `sourceName`) the second name `name` in `folder`;
// false where the file system or the system's rules allow no link.
bool link(NativeFile source, const std::string& sourceName, NativeFile folder,
          const std::string& name);
// Removes `name` from `folder`, quietly: for a file that is being discarded.
void removeQuietly(NativeFile folder, const std::string& name);

}  // namespace platform::calls
