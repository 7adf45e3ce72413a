// The upgrade from start to end: the screens, the operator's confirmation, the presence check
// of the old configuration and the stages in their fixed order.
#pragma once

#include "driver/console.h"
#include "driver/shifted_items.h"
#include "driver/visible_text.h"
#include "platform/disk.h"

// How a run ended; the values are the program's exit status.
enum class Outcome {
  kCompleted = 0,  // the upgrade was done
  kDeclined = 1,   // the operator answered N, or the input ended: nothing touched
  kFailed = 2,     // an error was shown on the screen
};

struct RunOptions {
  // Look before you leap: read the folder as a run would (the lock, the names, the old file and
  // every test of it) and say what a run would do, asking nothing and changing nothing.
  // kCompleted where a run would upgrade, kFailed where it would refuse.
  bool dryRun = false;
  // How the terminal takes the bytes of names shown from the file.
  TextBytes names = TextBytes::kEightBit;
  // The rows the notes below the outcome may take: the screen's few, so that it keeps to its
  // window, or kAnyRows for a transcript, which names every item line to mend.
  std::size_t noteRows = kMostNoteRows;
  // The disk the folder is on: the system's, or a test's.
  platform::Disk* disk = &platform::systemDisk();
};

// Runs the whole upgrade in the current directory on `console`.
Outcome runUpgrade(Console& console, const RunOptions& options = {});
