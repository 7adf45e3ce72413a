#include "config/file_names.h"

#include <algorithm>
#include <vector>

#include "config/ascii.h"
#include "platform/files.h"

std::string findIgnoringCase(std::string_view wanted) {
  std::string name(wanted);
  if (platform::nameExists(name)) return name;
  std::vector<std::string> matches;
  for (std::string& entry : platform::listCurrentDirectory()) {
    if (equalsIgnoringAsciiCase(entry, wanted)) matches.push_back(std::move(entry));
  }
  if (matches.empty()) return name;
  return *std::min_element(matches.begin(), matches.end());
}
