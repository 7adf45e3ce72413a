// Waiting out another program's brief hold on a file: a file server's lease on it (Linux), or a
// scanner or indexer that has it open for an instant (Windows). The call is tried again a short
// while apart, within a bound; a hold that outlasts the bound is refused by name, never waited
// for without end.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/error.h"

namespace platform {

struct WaitBound {
  std::chrono::milliseconds every;   // between one try and the next
  std::chrono::milliseconds atMost;  // from the first try to the last
};

// A lease is given up within the holder's own time (a file server asks its client first).
inline constexpr WaitBound kLeaseWait{std::chrono::milliseconds(100), std::chrono::seconds(5)};
// A scanner's or an indexer's open lasts an instant.
inline constexpr WaitBound kSharingWait{std::chrono::milliseconds(20), std::chrono::seconds(2)};

// The clock a wait is measured by, and the pause between tries: the system's in the program, one
// that only counts in the tests.
class WaitClock {
 public:
  virtual ~WaitClock() = default;
  virtual std::chrono::milliseconds now() = 0;
  virtual void pause(std::chrono::milliseconds length) = 0;
};

// The system's steady clock and sleep (defined beside each system's disk).
WaitClock& systemWaitClock();

// Calls `attempt` until it gives true, pausing `bound.every` between tries, for as long as
// `bound.atMost` has not passed since the first: false if the last try gave false too. A try
// that throws ends the wait with its error.
bool waitOut(const WaitBound& bound, WaitClock& clock, const std::function<bool()>& attempt);

// The error for the file `file` that another program held through the whole wait.
UpgradeError heldOpenError(std::string file);

}  // namespace platform
