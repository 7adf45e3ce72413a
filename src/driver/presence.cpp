#include "driver/presence.h"

#include <string>

namespace {

// The longest name a DOS path buffer holds, less its terminating NUL.
constexpr std::size_t kMaxNameLength = 79;

}  // namespace

std::optional<platform::InputFile> fileIsPresent(const platform::Folder& folder,
                                                 std::string_view name) {
  name = name.substr(0, name.find('\0'));
  name = name.substr(0, kMaxNameLength);
  if (name.empty()) return std::nullopt;
  return platform::InputFile::open(folder, std::string(name));
}
