/*
 * Settles the names a run uses from a list of folder entries alone, without touching the disk.
 * findUpgradeNames() looks up three fixed names in turn, throwing at the first with more than one
 * match, and then picks a backup number. Names and numbers go through the same case-insensitive
 * matching, so a backup counts as taken in any letter case.
 */
#include "config/file_names.h"

#include <algorithm>
#include <cassert>

#include "config/ascii.h"

namespace {

// The entries that are `wanted` ignoring ASCII letter case, in byte order.
std::vector<std::string> namesIgnoringCase(const std::vector<std::string>& entries,
                                           std::string_view wanted) {
  std::vector<std::string> matches;
  for (const std::string& entry : entries) {
    if (equalsIgnoringAsciiCase(entry, wanted)) matches.push_back(entry);
  }
  // Keeps a clash message the same whatever order the entries come in.
  std::sort(matches.begin(), matches.end());
  return matches;
}

std::string listOf(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

std::string findName(const std::vector<std::string>& entries, std::string_view wanted) {
  std::vector<std::string> matches = namesIgnoringCase(entries, wanted);
  if (matches.size() > 1) throw UpgradeError(ErrorKind::kNameClash, "", listOf(matches));
  return matches.empty() ? std::string(wanted) : matches.front();
}

// After the highest number taken, so that the numbers keep the order the backups were made in;
// past the last, the first one free.
int nextBackupNumber(const std::vector<std::string>& entries) {
  auto taken = [&entries](int number) {
    return !namesIgnoringCase(entries, numberedBackupName(number)).empty();
  };
  int next = 1;
  for (int number = 1; number <= kLastBackupNumber; ++number) {
    // With 1 and 3 taken, next ends at 4; the gap at 2 is not reused.
    if (taken(number)) next = number + 1;
  }
  if (next <= kLastBackupNumber) return next;
  for (int number = 1; number <= kLastBackupNumber; ++number) {
    if (!taken(number)) return number;
  }
  // Not a valid number: numberedBackupName() asserts on it, so test for 0 first.
  return 0;
}

}  // namespace

std::string numberedBackupName(int number) {
  assert(number >= 1 && number <= kLastBackupNumber);
  // The first digit is made a string because a char added to the literal would only move its
  // pointer; 7 gives TOLVANE.O07.
  return "TOLVANE.O" + std::string{static_cast<char>('0' + number / 10)} +
         static_cast<char>('0' + number % 10);
}

UpgradeNames findUpgradeNames(const std::vector<std::string>& entries) {
  return {findName(entries, kConfigName), findName(entries, kAccessListName),
          findName(entries, kOldConfigName), nextBackupNumber(entries)};
}
