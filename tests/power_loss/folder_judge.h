// What a folder holds after a power loss during an upgrade, against the promise: the old
// TOLVANE.CFG, or the complete set of new files, with every earlier backup kept. Names are
// matched ignoring ASCII case, as a FAT folder or a DOS copy may give them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace power_loss {

struct Expectation {
  std::string oldConfig;  // the bytes of each
  std::string newConfig;
  std::string newList;
  // Backups the operator had, each to be held by some regular file of the folder, any name:
  // what it is called in messages, and its bytes.
  std::vector<std::pair<std::string, std::string>> earlier;
  // After a rerun: the new set only, no temporary file left.
  bool clean = false;
  // The run judged is --undo on the new set: that is "old" now, and "new" is the old TOLVANE.CFG
  // put back beside TOLVANE.OLD, with the new list still there or (clean) gone.
  bool undo = false;
};

struct Verdict {
  // "old": TOLVANE.CFG holds the old configuration (whatever else is there). "new": it holds
  // the new one, access.lst the new list and TOLVANE.OLD the old configuration. Empty when
  // neither.
  std::string state;
  std::vector<std::string> reasons;  // why it is broken; none when it is not

  bool broken() const { return !reasons.empty(); }
  // "old", "new" or "broken: <reasons>".
  std::string line() const;
};

// Never throws for what the folder holds: a file missing, unreadable or of another kind, or the
// folder itself unreadable, is a reason.
Verdict judgeFolder(const std::string& folder, const Expectation& expected);

}  // namespace power_loss
