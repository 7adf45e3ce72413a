// The files the upgrade reads and writes, all in the folder it runs in.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kConfigName = "TOLVANE.CFG";
inline constexpr std::string_view kTemporaryConfigName = "NEWCFG.$$$";
inline constexpr std::string_view kAccessListName = "access.lst";
inline constexpr std::string_view kTemporaryAccessListName = "ACCESS.$$$";
inline constexpr std::string_view kOldConfigName = "TOLVANE.OLD";

// The names the run's files have in the folder: each the one entry that matches it ignoring
// ASCII letter case (the door's files often come from DOS media, where case means nothing), or
// the name itself when none does.
struct UpgradeNames {
  std::string config;
  std::string accessList;
  std::string oldConfig;
};

// Entries that differ only in letter case: the upgrade cannot tell which one is meant. what()
// names them: "TOLVANE.CFG and tolvane.cfg".
class NameClash : public std::runtime_error {
 public:
  explicit NameClash(const std::vector<std::string>& names);
};

// The names for a folder with these entries. Throws NameClash.
UpgradeNames findUpgradeNames(const std::vector<std::string>& entries);
