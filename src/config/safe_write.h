// Writing a file so that a failure or a crash never leaves it half-written: the lines go to a
// temporary file in the same folder, which is flushed to the disk and then renamed over the
// target in one step.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "config/line_writer.h"
#include "platform/files.h"

// Writes what `writeLines` produces to `temporary`, then puts it in place of `target`, keeping
// the target's permission bits. Throws platform::SystemError; the temporary file never outlives
// it. The rename is on the disk only once the folder has been flushed
// (platform::syncDirectory()).
void writeFileSafely(std::string_view temporary, const std::string& target,
                     const std::function<void(LineWriter&)>& writeLines);
