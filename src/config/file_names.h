// The files the upgrade reads and writes, all in the folder it runs in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

inline constexpr std::string_view kConfigName = "TOLVANE.CFG";
inline constexpr std::string_view kTemporaryConfigName = "NEWCFG.$$$";
inline constexpr std::string_view kAccessListName = "access.lst";
inline constexpr std::string_view kTemporaryAccessListName = "ACCESS.$$$";
inline constexpr std::string_view kOldConfigName = "TOLVANE.OLD";
inline constexpr std::string_view kTemporaryOldConfigName = "OLDCFG.$$$";
// --undo's own: the original's copy on its way back (and, where names swap, what comes out in
// its place), and the list moved aside, or a save of it put back. Names the upgrade never uses,
// so that neither takes the other's leftover, which may hold a save, for its own.
inline constexpr std::string_view kUndoConfigName = "UNDOCFG.$$$";
inline constexpr std::string_view kUndoAccessListName = "UNDOLST.$$$";
// An earlier TOLVANE.OLD that is not the file being upgraded moves to TOLVANE.O01 and on.
inline constexpr int kLastBackupNumber = 99;
// Why an earlier TOLVANE.OLD that differs cannot be kept.
inline constexpr std::string_view kNoBackupNumberLeft = "TOLVANE.O01 to TOLVANE.O99 are all taken";

// The names the run's files have in the folder: each the one entry that matches it ignoring
// ASCII letter case (the door's files often come from DOS media, where case means nothing), or
// the name itself when none does.
struct UpgradeNames {
  std::string config;
  std::string accessList;
  std::string oldConfig;
  // Where an earlier TOLVANE.OLD can go: the number after the highest one taken (the first free
  // one when TOLVANE.O99 is taken), 0 when every number is.
  int spareBackup = 0;
};

// TOLVANE.O01 for 1, and so on to kLastBackupNumber.
std::string numberedBackupName(int number);

// The names for a folder with these entries. Entries that differ only in letter case are refused,
// since the upgrade cannot tell which one is meant: UpgradeError kNameClash, what() naming them
// ("TOLVANE.CFG and tolvane.cfg").
UpgradeNames findUpgradeNames(const std::vector<std::string>& entries);
