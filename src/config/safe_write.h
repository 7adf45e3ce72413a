// Writing a file so that a failure or a crash never leaves it half-written: the lines go to a
// temporary file in the same folder, which is flushed to the disk and then renamed over the
// target in one step, and the folder is flushed after it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "config/line_writer.h"
#include "platform/files.h"

// Why a safe write failed, and whether the target had already been replaced by then (only a
// failure to flush the folder comes so late).
struct SafeWriteError {
  platform::SystemError error;
  bool replaced;

  // The file and the system's reason, as a line of the error screen.
  std::string cause() const { return error.file() + ": " + error.reason() + "."; }
};

// Writes what `writeLines` produces to `temporary`, then puts it in place of `target`, keeping
// the target's permission bits. Throws SafeWriteError; the temporary file never outlives it.
void writeFileSafely(std::string_view temporary, const std::string& target,
                     const std::function<void(LineWriter&)>& writeLines);
