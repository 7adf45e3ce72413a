// The upgrade from start to end: the screens, the operator's confirmation, the presence check
// of the old configuration and the stages in their fixed order.
#pragma once

#include "driver/console.h"

// How a run ended; the values are the program's exit status.
enum class Outcome {
  kCompleted = 0,  // the upgrade was done
  kDeclined = 1,   // the operator answered N, or the input ended: nothing touched
  kFailed = 2,     // an error was shown on the screen
};

// Runs the whole upgrade in the current directory on `console`.
Outcome runUpgrade(Console& console);
