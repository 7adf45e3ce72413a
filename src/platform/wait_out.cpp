/*
 * Paces the retries by the clock passed in, so a test can run a whole wait without sleeping.
 */
#include "platform/wait_out.h"

namespace platform {

bool waitOut(const WaitBound& bound, WaitClock& clock, const std::function<bool()>& attempt) {
  const std::chrono::milliseconds start = clock.now();
  for (;;) {
    if (attempt()) return true;
    // Counts the pause to come: at 4900 of 5000 ms it still pauses, at 5000 it gives up.
    if (clock.now() - start + bound.every > bound.atMost) return false;
    clock.pause(bound.every);
  }
}

UpgradeError heldOpenError(std::string file) {
  return UpgradeError(ErrorKind::kHeldOpen, std::move(file),
                      "a file server or another program holds it open");
}

}  // namespace platform
