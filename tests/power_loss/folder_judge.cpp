/*
 * Reads a folder's names once, compares its files byte for byte with the expected contents, and
 * gathers what is wrong as reasons in one Verdict. judgeFolder first lists names that differ only
 * in case, then has judgeSet or judgeUndo find the state, looks for the earlier backups, and runs
 * judgeClean last because that reads the state. A state may be set while there are reasons against
 * it, and then the reasons decide. File contents are read afresh at each look-up, so the folder
 * must not change meanwhile.
 */
#include "power_loss/folder_judge.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

namespace power_loss {

namespace {

constexpr std::size_t kLargestRead = 64 << 20;  // the files judged are a few KiB
constexpr const char* kTemporaries[] = {"NEWCFG.$$$", "ACCESS.$$$", "OLDCFG.$$$", "UNDOCFG.$$$",
                                        "UNDOLST.$$$"};

// Changes only A to Z, whatever the locale: NEWCFG.$$$ becomes newcfg.$$$. The map's keys and the
// names looked up both pass through here, which is what makes them match.
std::string folded(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

// A file of the folder as found: its bytes, or why there are none.
struct Found {
  std::string name;     // as the folder spells it
  std::string problem;  // empty when `bytes` are all of it
  std::string bytes;

  // A read that fails part way leaves some bytes behind, so they count only when there is no
  // problem.
  bool holds(const std::string& wanted) const { return problem.empty() && bytes == wanted; }
};

std::string bytesText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::string systemReason() { return std::strerror(errno); }

// Why `path` cannot be read as one of the upgrade's files, if it cannot.
std::string problemWith(const std::string& path) {
  struct stat status {};
  // lstat does not follow a symbolic link, so a link is reported as no regular file even if its
  // target holds the right bytes.
  if (::lstat(path.c_str(), &status) != 0) return "cannot be examined: " + systemReason();
  if (!S_ISREG(status.st_mode)) return "is not a regular file";
  if (static_cast<std::uint64_t>(status.st_size) > kLargestRead) {
    return "holds " + std::to_string(status.st_size) + " bytes, far more than expected";
  }
  return "";
}

Found readFound(const std::string& folder, const std::string& name) {
  Found found{name, problemWith(folder + "/" + name), ""};
  if (!found.problem.empty()) return found;
  // Opened only after the check above, since opening a FIFO for reading would wait for a writer.
  int fd = ::open((folder + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    found.problem = "cannot be opened: " + systemReason();
    return found;
  }
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) found.problem = "cannot be read: " + systemReason();
    if (got <= 0) break;
    found.bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return found;
}

class FolderView {
 public:
  explicit FolderView(const std::string& folder) : folder_(folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      problem_ = "the folder cannot be read: " + systemReason();
      return;
    }
    // readdir returns null both at the end and on a failure; only errno tells them apart, so it is
    // cleared first.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") byFolded_[folded(name)].push_back(name);
    }
    if (errno != 0) problem_ = "the folder cannot be read to its end: " + systemReason();
    ::closedir(dir);
  }

  const std::string& problem() const { return problem_; }

  std::vector<std::string> doubledNames() const {
    std::vector<std::string> reasons;
    // Each entry is copied, so its names can be sorted in a const method. Sorting makes the
    // message the same whatever order readdir gave.
    for (auto [key, names] : byFolded_) {
      if (names.size() < 2) continue;
      std::sort(names.begin(), names.end());
      std::string list;
      for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
      reasons.push_back("two names: " + list);
    }
    return reasons;
  }

  // The file that `name` matches ignoring case, if there is one.
  std::optional<Found> find(const std::string& name) const {
    auto found = byFolded_.find(folded(name));
    if (found == byFolded_.end()) return std::nullopt;
    // Of several spellings this reads the one listed first. The choice cannot hide anything:
    // judgeFolder has already made the doubled name a reason, so the verdict is broken either way.
    return readFound(folder_, found->second.front());
  }

  // Reads the files of the folder until one matches. A file that cannot be read is passed over
  // here, and one file may stand for two earlier backups with equal bytes.
  bool anyHolds(const std::string& wanted) const {
    for (const auto& [key, names] : byFolded_) {
      for (const std::string& name : names) {
        if (readFound(folder_, name).holds(wanted)) return true;
      }
    }
    return false;
  }

 private:
  std::string folder_;
  std::string problem_;
  std::map<std::string, std::vector<std::string>> byFolded_;
};

// Why `file` (looked for as `name`) is not `wanted`, described as `what`.
std::string notHeld(const std::optional<Found>& file, const std::string& name,
                    const std::string& what, const std::string& wanted) {
  if (!file) return "no " + name + " (" + what + ")";
  if (!file->problem.empty()) return file->name + " " + file->problem;
  // Gives sizes only, as in "TOLVANE.OLD holds 1 byte, not the old configuration (12 bytes)". The
  // two sizes can be equal, when only the contents differ.
  return file->name + " holds " + bytesText(file->bytes.size()) + ", not " + what + " (" +
         bytesText(wanted.size()) + ")";
}

std::string neitherConfig(const std::optional<Found>& config, const Expectation& expected) {
  if (!config) return "no TOLVANE.CFG";
  if (!config->problem.empty()) return config->name + " " + config->problem;
  return config->name + " holds " + bytesText(config->bytes.size()) +
         ", neither the old configuration (" + bytesText(expected.oldConfig.size()) +
         ") nor the new (" + bytesText(expected.newConfig.size()) + ")";
}

// "old" or "new", or why it is neither.
void judgeSet(const FolderView& view, const Expectation& expected, Verdict& verdict) {
  std::optional<Found> config = view.find("TOLVANE.CFG");
  // The old configuration settles the state alone, without a look at the list or the backup. It is
  // tested first, so if the old and new contents were equal the answer would be "old".
  if (config && config->holds(expected.oldConfig)) {
    verdict.state = "old";
    return;
  }
  if (!config || !config->holds(expected.newConfig)) {
    verdict.reasons.push_back(neitherConfig(config, expected));
    return;
  }
  std::optional<Found> list = view.find("access.lst");
  std::optional<Found> backup = view.find("TOLVANE.OLD");
  // The list and the backup are both checked even if the first is wrong, so that the verdict names
  // both.
  bool complete = true;
  if (!list || !list->holds(expected.newList)) {
    verdict.reasons.push_back("TOLVANE.CFG is new, but " +
                              notHeld(list, "access.lst", "the new list", expected.newList));
    complete = false;
  }
  if (!backup || !backup->holds(expected.oldConfig)) {
    verdict.reasons.push_back("TOLVANE.CFG is new, but " + notHeld(backup, "TOLVANE.OLD",
                                                                   "the old configuration",
                                                                   expected.oldConfig));
    complete = false;
  }
  if (complete) verdict.state = "new";
}

// For --undo: "old" for the complete new set, "new" for the old configuration put back with
// TOLVANE.OLD beside it and the new list there (the state between the two steps) or gone; a
// clean folder has no list.
void judgeUndo(const FolderView& view, const Expectation& expected, Verdict& verdict) {
  std::optional<Found> config = view.find("TOLVANE.CFG");
  if (!config || !config->holds(expected.oldConfig)) {
    // The configuration is not the old one, so judgeSet answers "new" for a complete new set or
    // gives reasons. Before an undo that complete set is the old state, so the name is turned
    // round; with reasons the state stays empty.
    judgeSet(view, expected, verdict);
    if (verdict.state == "new") verdict.state = "old";
    return;
  }
  std::optional<Found> list = view.find("access.lst");
  std::optional<Found> backup = view.find("TOLVANE.OLD");
  bool complete = true;
  // A missing list is accepted with or without `clean`. One that is there must be the new list,
  // and with `clean` it is a reason whatever it holds.
  if (list && (expected.clean || !list->holds(expected.newList))) {
    verdict.reasons.push_back("TOLVANE.CFG is put back, but " + list->name +
                              (expected.clean ? " is still there" : " is not the new list"));
    complete = false;
  }
  if (!backup || !backup->holds(expected.oldConfig)) {
    verdict.reasons.push_back("TOLVANE.CFG is put back, but " + notHeld(backup, "TOLVANE.OLD",
                                                                        "the old configuration",
                                                                        expected.oldConfig));
    complete = false;
  }
  if (complete) verdict.state = "new";
}

void judgeClean(const FolderView& view, const Expectation& expected, Verdict& verdict) {
  for (const char* temporary : kTemporaries) {
    // Anything of that name counts, even a directory or a file that cannot be read, since find
    // returns those too, with a problem.
    if (std::optional<Found> left = view.find(temporary)) {
      verdict.reasons.push_back(left->name + " is still there");
    }
  }
  // An empty state needs nothing here: the judge that left it empty has already given its reasons.
  if (verdict.state == "old") {
    verdict.reasons.emplace_back(expected.undo ? "the new set is still there"
                                               : "TOLVANE.CFG is still the old one");
  }
}

}  // namespace

std::string Verdict::line() const {
  if (!broken()) return state;
  std::string text = "broken: ";
  for (std::size_t i = 0; i < reasons.size(); ++i) text += (i == 0 ? "" : "; ") + reasons[i];
  return text;
}

Verdict judgeFolder(const std::string& folder, const Expectation& expected) {
  Verdict verdict;
  FolderView view(folder);
  if (!view.problem().empty()) {
    // Stops here, because judging a partial list of names would report files as missing that may
    // be there.
    verdict.reasons.push_back(view.problem());
    return verdict;
  }
  // This replaces the reasons, so it has to come before the judges that add to them.
  verdict.reasons = view.doubledNames();
  if (expected.undo) {
    judgeUndo(view, expected, verdict);
  } else {
    judgeSet(view, expected, verdict);
  }
  for (const auto& [name, bytes] : expected.earlier) {
    if (!view.anyHolds(bytes)) {
      verdict.reasons.push_back("no file holds the earlier backup " + name + " (" +
                                bytesText(bytes.size()) + ")");
    }
  }
  if (expected.clean) judgeClean(view, expected, verdict);
  return verdict;
}

}  // namespace power_loss
