/*
 * Streams the caller's lines through a LineWriter into a temporary file.
 */
#include "config/safe_write.h"

void writeFileSafely(std::string_view temporary, const std::string& target,
                     const std::function<void(LineWriter&)>& writeLines) {
  platform::ReplacementFile file{std::string(temporary), target};
  LineWriter writer([&file](std::string_view bytes) { file.write(bytes); });
  writeLines(writer);
  writer.finish();
  file.finish();
  // Last, so an earlier throw leaves the target untouched.
  file.replace();
}
