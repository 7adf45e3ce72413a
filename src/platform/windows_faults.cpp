#include "platform/windows_faults.h"

#ifdef TOLLVANE_TEST_FAULTS

#include <windows.h>

#include <cstdlib>
#include <string>

namespace platform {
namespace {

struct Fault {
  std::string call;
  std::string file;
  DWORD error = 0;
  int from = 0;  // the first such call to fail; 0: every such call
  int to = 0;    // the last
  int seen = 0;
};

// The fault asked for; no call is named when none is, or when the setting makes no sense.
Fault askedFor() {
  Fault fault;
  char setting[512];
  DWORD length = ::GetEnvironmentVariableA("TOLLVANE_TEST_FAULT", setting, sizeof setting);
  if (length == 0 || length >= sizeof setting) return fault;
  std::string_view rest(setting, length);
  std::string_view parts[4];
  int count = 0;
  while (count < 4) {
    std::size_t colon = rest.find(':');
    parts[count++] = rest.substr(0, colon);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  if (count < 3) return fault;
  fault.error = static_cast<DWORD>(std::strtoul(std::string(parts[2]).c_str(), nullptr, 10));
  // WHEN: the WHEN-th such call, or FROM-TO: those calls, as a file held for a while fails them.
  if (count == 4) {
    std::string when(parts[3]);
    std::size_t dash = when.find('-');
    fault.from = std::atoi(when.c_str());
    fault.to = dash == std::string::npos ? fault.from : std::atoi(when.c_str() + dash + 1);
  }
  fault.call = parts[0];
  fault.file = parts[1];
  return fault;
}

}  // namespace

bool injectedFault(std::string_view call, std::string_view file) {
  static Fault fault = askedFor();
  if (fault.call != call || fault.file != file) return false;
  ++fault.seen;
  if (fault.from != 0 && (fault.seen < fault.from || fault.seen > fault.to)) return false;
  ::SetLastError(fault.error);
  return true;
}

}  // namespace platform

#endif
