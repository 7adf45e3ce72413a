#include "driver/presence.h"

#include <string>

#include "platform/files.h"

namespace {

// The longest name a DOS path buffer holds, less its terminating NUL.
constexpr std::size_t kMaxNameLength = 79;

}  // namespace

bool fileIsPresent(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  name = name.substr(0, kMaxNameLength);
  if (name.empty()) return false;
  return platform::canOpenForReading(std::string(name));
}
