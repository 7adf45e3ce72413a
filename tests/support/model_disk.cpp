/*
 * Keeps a folder in memory as numbered files, the names that point at them and the handles open on
 * them, so that the program's file steps can be run against it. Steps the program makes go through
 * call() or quietCall(), which count them, move the clock, run a test's hooks and raise the faults
 * it planned; what "another program" does skips that count. Writes, renames, removals and flushes
 * are appended to operations_, and crashStates() replays prefixes of that log, from the run's
 * first call on, to build the folders a power loss could leave. File number 0 means "no file"
 * throughout, and is also what the folder's own handle carries.
 */
#include "support/model_disk.h"

#include <algorithm>
#include <limits>
#include <random>
#include <set>
#include <utility>

#include "platform/error.h"

namespace model {
namespace {

using platform::NativeFile;

// In nanoseconds, like Options::timeTick, so a disk with coarse ticks shows many calls in a row
// the same time.
constexpr std::uint64_t kCallTime = 1'000'000;  // a millisecond passes at every call
constexpr std::uint32_t kWriteBits = 0222;
// Fixed, so that crashStates() draws the same sample on every run and a failing state can be met
// again.
constexpr std::uint64_t kDrawSeed = 20261224;

using Op = ModelDisk::Operation;

// The operations that a folder flush settles. kFree is left out: it takes effect in the replay
// without any choice being made about it.
bool changesEntries(Op::Kind kind) {
  return kind == Op::kCreate || kind == Op::kRename || kind == Op::kExchange || kind == Op::kLink ||
         kind == Op::kRemove;
}

bool changesData(Op::Kind kind) { return kind == Op::kWrite || kind == Op::kRewrite; }

[[noreturn]] void fail(const std::string& name, const char* reason) {
  throw UpgradeError(ErrorKind::kSystem, name, reason);
}

// How a power loss leaves a file's data written since its last flush.
enum class Tail { kLost, kKept, kCutShort, kZeroed };
// Must equal the number of values in Tail: a digit from 0 to kTails - 1 is cast straight to one in
// tailOf().
constexpr int kTails = 4;

}  // namespace

// A tick of 2,000,000,000 ns against 1,000,000 ns a call means about 2000 calls pass before a
// file's time moves, so two quick writes can leave the same times.
Options linuxFat() {
  Options fat;
  fat.timeTick = 2'000'000'000;
  fat.keepsWritersOff = true;
  fat.renames = platform::RenameDurability::kFileFlush;
  fat.foldsCase = true;
  fat.links = false;
  return fat;
}

ModelDisk::ModelDisk(Options options) : options_(options) {}
ModelDisk::~ModelDisk() = default;

// The form under which entries_ and specials_ are looked up. On a folding disk "Tolvane.cfg" and
// "TOLVANE.CFG" both give "TOLVANE.CFG"; the spelling last given is kept beside the file number in
// the entry. Letters beyond a to z are left alone.
std::string ModelDisk::key(const std::string& name) const {
  if (!options_.windows && !options_.foldsCase) return name;
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

// 0 for a free name, and also for a link or folder, which live in specials_. A caller that needs
// to know whether a name is free has to ask special() as well.
int ModelDisk::inodeOf(const std::string& name) const {
  auto entry = entries_.find(key(name));
  return entry == entries_.end() ? 0 : entry->second.second;
}

// Throws std::out_of_range for a handle that is not open, so using one after its close shows up at
// once.
ModelDisk::Open& ModelDisk::open(NativeFile file) { return opens_.at(file); }

bool ModelDisk::isOpen(int inode) const {
  return std::any_of(opens_.begin(), opens_.end(),
                     [inode](const auto& open) { return open.second.inode == inode; });
}

// Rounds the clock down to the disk's tick: with a tick of 2,000,000,000, a clock of 3,001,000,000
// is stored as 2,000,000,000. Without `data` only the change time moves, as for a rename or new
// permissions.
void ModelDisk::touch(Inode& inode, bool data) {
  std::uint64_t now = clock_ / options_.timeTick * options_.timeTick;
  if (data) inode.modified = now;
  inode.changed = now;
}

bool ModelDisk::named(int inode) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [inode](const auto& entry) { return entry.second.second == inode; });
}

// On FAT, logs that a file's space is given back once neither a name nor a handle is left. Call it
// after the entry or handle is erased, or the file still counts as held. The data stays in
// inodes_, since the replay decides what an entry that outlived the file shows.
void ModelDisk::freeIfUnheld(int inode) {
  if (fat() && !named(inode) && !isOpen(inode)) record({Operation::kFree, inode, "", "", 0, ""});
}

void ModelDisk::unname(const std::string& name, bool byOthers) {
  // Looked up before the entry goes: afterwards the name would give 0, and both the removal and
  // the freeing would be logged for no file.
  int inode = inodeOf(name);
  entries_.erase(key(name));
  record({Operation::kRemove, inode, name, "", 0, "", byOthers});
  freeIfUnheld(inode);
}

// Puts a file there as another program would have: no call is counted and no fault can strike.
// Both operations are logged as byOthers and nothing is flushed, so a weak power loss may still
// undo them, even when the file was there before the run began.
void ModelDisk::put(const std::string& name, std::string_view bytes, std::uint32_t permissions) {
  int inode = nextInode_++;
  Inode& made = inodes_[inode];
  made.data = bytes;
  made.ownership = {0, 0,
                    options_.windows ? ((permissions & kWriteBits) ? 0666U : 0444U) : permissions};
  touch(made, true);
  entries_[key(name)] = {name, inode};
  record({Operation::kCreate, inode, name, "", 0, "", true});
  record({Operation::kWrite, inode, name, "", 0, std::string(bytes), true});
}

// The link is kept in specials_ alone and not logged, so the states from crashStates() do not
// contain it. The same holds for putFolder().
void ModelDisk::putLink(const std::string& name) {
  if (inodeOf(name) != 0) unname(name, true);  // a name holds one thing
  specials_[key(name)] = platform::EntryKind::kLink;
}

void ModelDisk::putFolder(const std::string& name) {
  if (inodeOf(name) != 0) unname(name, true);  // a name holds one thing
  specials_[key(name)] = platform::EntryKind::kFolder;
}

platform::EntryKind ModelDisk::special(const std::string& name) const {
  auto found = specials_.find(key(name));
  return found == specials_.end() ? platform::EntryKind::kNone : found->second;
}

Files filesOf(const Entries& entries) {
  Files files;
  for (const auto& [name, entry] : entries) files[name] = entry.second;
  return files;
}

// Rebuilds a folder from a crash state. Names with the same positive number are one file: given A
// and B both numbered 5, B becomes a link to A where the disk has links, and otherwise a file of
// its own that reports the same data start. Numbers of 0 or below are not matched, so each such
// entry stays separate.
void ModelDisk::put(const Entries& entries) {
  std::map<int, std::string> made;  // the first name each file was put under
  for (const auto& [name, entry] : entries) {
    auto file = made.find(entry.first);
    if (file != made.end() && options_.links) {
      entries_[key(name)] = {name, inodeOf(file->second)};
      record({Operation::kLink, inodeOf(name), name, "", 0, "", true});
      continue;
    }
    put(name, entry.second);
    if (file != made.end()) shareData(name, file->second);
    if (entry.first > 0) made.emplace(entry.first, name);
  }
}

// Starts a new process on the same disk. Planned faults, hooks and handles go; entries, data, the
// clock, operations_ and runStart_ stay, so crash states asked for later still reach back to the
// first run.
void ModelDisk::restart() {
  stopped_ = false;
  faults_.clear();
  hooks_.clear();
  duringCopy_ = nullptr;
  unreplaceable_.clear();
  // A new process: what the old one held open is let go.
  std::set<int> held;
  // Gathered first because freeIfUnheld() would find the files still open, and in a set so that a
  // file held by two handles is freed once.
  for (const auto& [handle, open] : opens_) held.insert(open.inode);
  opens_.clear();
  for (int inode : held) {
    if (inode != 0) freeIfUnheld(inode);
  }
  locked_ = false;
  callNames_.clear();
}

Files ModelDisk::files() const {
  Files files;
  for (const auto& [folded, entry] : entries_) files[entry.first] = inodes_.at(entry.second).data;
  return files;
}

std::optional<std::string> ModelDisk::read(const std::string& name) const {
  int inode = inodeOf(name);
  if (inode == 0) return std::nullopt;
  return inodes_.at(inode).data;
}

std::uint32_t ModelDisk::permissions(const std::string& name) const {
  return inodes_.at(inodeOf(name)).ownership.permissions;
}

// Calls count from 1, in the order callName() gives. A second fault planned for the same call
// replaces the first.
void ModelDisk::failAt(int call, Fault fault) { faults_[call] = fault; }

void ModelDisk::beforeCall(int call, std::function<void(ModelDisk&)> hook) {
  hooks_[call] = std::move(hook);
}

// Writes even where writers are kept off: the handles that asked for it are only marked, and find
// out through writerCame(). With `keepTime` the modification time stays, but the change time still
// moves. It is logged as a rewrite, so the replay drops the old bytes first and a shorter text
// leaves no old end behind.
void ModelDisk::writeAsAnotherProgram(const std::string& name, std::string_view bytes,
                                      bool keepTime) {
  int number = inodeOf(name);
  for (auto& [handle, open] : opens_) {
    if (open.inode == number && open.writersKeptOff) open.writerCame = true;
  }
  Inode& inode = inodes_.at(number);
  inode.data = bytes;
  touch(inode, !keepTime);
  record({Operation::kRewrite, number, name, "", 0, std::string(bytes), true});
}

// Marks the handles that keep writers off only if the change needed an open for writing. The
// permissions are not logged, so they play no part in crash states.
void ModelDisk::changeDetailsAsAnotherProgram(const std::string& name, std::uint32_t permissions,
                                              bool openedForWriting) {
  int number = inodeOf(name);
  for (auto& [handle, open] : opens_) {
    if (openedForWriting && open.inode == number && open.writersKeptOff) open.writerCame = true;
  }
  Inode& inode = inodes_.at(number);
  inode.ownership.permissions = permissions;
  touch(inode, false);
}

// Remembers the file, not the name, so the hold follows it through a rename.
void ModelDisk::holdOpenForWriting(const std::string& name) {
  heldForWriting_.insert(inodeOf(name));
}

// The new file gets a new number, so a stamp taken of the old one no longer matches even if the
// bytes are the same.
void ModelDisk::replaceAsAnotherProgram(const std::string& name, std::string_view bytes) {
  unname(name, true);
  put(name, bytes);
}

void ModelDisk::duringCopy(std::function<void(ModelDisk&)> hook) { duringCopy_ = std::move(hook); }

std::string ModelDisk::callName(int call) const {
  return call >= 1 && call <= calls() ? callNames_[static_cast<std::size_t>(call - 1)] : "none";
}

// The gate before each step. A stopped disk refuses first, before anything is counted. The first
// call fixes runStart_, which makes all that was logged earlier "before the run". The hook runs
// before the faults are looked up, so it can plan a fault for this very call. Callers do their
// work after this returns, so a step that fails here has changed nothing.
void ModelDisk::call(std::string what, const std::string& name) {
  if (stopped_) throw Stopped{};
  if (!runStart_) runStart_ = operations_.size();
  callNames_.push_back(std::move(what) + " " + name);
  clock_ += kCallTime;
  int number = calls();
  if (auto hook = hooks_.find(number); hook != hooks_.end()) hook->second(*this);
  auto fault = faults_.find(number);
  if (fault == faults_.end()) return;
  switch (fault->second) {
    case Fault::kStop:
      // Stays set until restart(), so clean-up code that runs while the exception travels up
      // cannot touch the disk either.
      stopped_ = true;
      throw Stopped{};
    case Fault::kError:
      fail(name, "Input/output error");
    case Fault::kNoSpace:
      fail(name, "No space left on device");
  }
}

// For the noexcept steps: the call is counted and can be struck like the others, but a stop or an
// error becomes `false` instead of an exception, which would end the test process.
bool ModelDisk::quietCall(std::string what, const std::string& name) noexcept {
  try {
    call(std::move(what), name);
    return true;
  } catch (...) {
    return false;  // stopped, or failing: either way nothing reaches the disk
  }
}

void ModelDisk::record(Operation operation) { operations_.push_back(std::move(operation)); }

NativeFile ModelDisk::openFolder() {
  call("openFolder", ".");
  if (locked_) throw platform::busyError();
  locked_ = true;
  NativeFile handle = nextHandle_++;
  // An empty Open has file number 0; close(), closeQuietly() and restart() know the folder's
  // handle by that.
  opens_[handle] = Open{};
  return handle;
}

std::vector<std::string> ModelDisk::list(NativeFile) {
  call("list", ".");
  std::vector<std::string> names;
  for (const auto& [folded, entry] : entries_) names.push_back(entry.first);
  // The key is all that is stored of a link or folder, so a disk that folds case lists it in
  // capitals.
  for (const auto& [folded, kind] : specials_) names.push_back(folded);
  return names;
}

platform::Entry ModelDisk::look(NativeFile, const std::string& name) {
  call("look", name);
  if (platform::EntryKind kind = special(name); kind != platform::EntryKind::kNone) {
    return {kind, {}};
  }
  int inode = inodeOf(name);
  if (inode == 0) return {};
  return {platform::EntryKind::kRegular, inodes_.at(inode).ownership};
}

// With unstable numbers a file that is not open gets a new number at every look, say 7 and then 8,
// while an open one keeps the number last shown. Comparing stamps by number is therefore only
// sound while a handle holds the file.
std::uint64_t ModelDisk::numberOf(int inode, bool held) {
  if (!options_.unstableNumbers) return static_cast<std::uint64_t>(inode);
  auto shown = numbers_.find(inode);
  if (held && shown != numbers_.end()) return shown->second;
  return numbers_[inode] = nextNumber_++;
}

platform::FileStamp ModelDisk::stampOfInode(int inode, bool held) {
  const Inode& found = inodes_.at(inode);
  return {1, numberOf(inode, held), found.data.size(), found.modified, found.changed};
}

platform::FileStamp ModelDisk::stampOf(NativeFile, const std::string& name) {
  call("stampOf", name);
  // A link or a folder: a file no one else is, whose stamp never moves.
  if (special(name) != platform::EntryKind::kNone) return {1, 1'000'000, 0, 0, 0};
  int inode = inodeOf(name);
  if (inode == 0) return {};
  return stampOfInode(inode, isOpen(inode));
}

void ModelDisk::checkWritable(NativeFile) { call("checkWritable", "."); }

// Asks in the order of what blocks first: a free name has no obstacle, then this process's own
// handles, then a brief hold that outlasts the wait, and last what the test has set for the name.
platform::Obstacle ModelDisk::cannotReplace(NativeFile, const std::string& name) {
  call("cannotReplace", name);
  int inode = inodeOf(name);
  if (inode == 0) return platform::Obstacle::kNone;
  // Windows: a handle that does not share deletion blocks, this process's own ones too.
  if (options_.windows && isOpen(inode)) return platform::Obstacle::kOpenElsewhere;
  // Windows: another program's brief open blocks as long as it lasts, and then tells as one.
  if (options_.windows) {
    try {
      waitOutHold(name);
    } catch (const UpgradeError&) {
      return platform::Obstacle::kOpenElsewhere;
    }
  }
  auto found = unreplaceable_.find(name);
  return found == unreplaceable_.end() ? platform::Obstacle::kNone : found->second;
}

// Stores the moment of release on the wait clock, which is separate from the clock that stamps
// files: held for 50 ms at 1000 ms, the name is free at 1050 ms. Without a duration the hold does
// not end.
void ModelDisk::holdBriefly(const std::string& name,
                            std::optional<std::chrono::milliseconds> heldFor) {
  held_[key(name)] = heldFor ? std::optional(waitClock_.now() + *heldFor) : std::nullopt;
}

// Waits on the model's own clock, so the wait is simulated. The hold is not erased when it ends; a
// later call finds its time passed and goes straight on. A hold without an end runs out the bound
// and throws.
void ModelDisk::waitOutHold(const std::string& name) {
  auto hold = held_.find(key(name));
  if (hold == held_.end()) return;
  auto released = [this, &hold] { return hold->second && waitClock_.now() >= *hold->second; };
  const platform::WaitBound& bound =
      options_.windows ? platform::kSharingWait : platform::kLeaseWait;
  if (!platform::waitOut(bound, waitClock_, released)) throw platform::heldOpenError(name);
}

void ModelDisk::rename(NativeFile, const std::string& from, const std::string& to) {
  call("rename", from + " -> " + to);
  if (options_.windows) {
    waitOutHold(from);
    waitOutHold(to);
  }
  move(from, to);
}

bool ModelDisk::renameToFree(NativeFile, const std::string& from, const std::string& to) {
  call("renameToFree", from + " -> " + to);
  if (options_.windows) waitOutHold(from);
  // Looked at and moved within one counted call, so no hook can take the name in between.
  if (inodeOf(to) != 0 || special(to) != platform::EntryKind::kNone) return false;
  move(from, to);
  return true;
}

// Returns false where the disk cannot do it, leaving the caller to find another way. Each name
// keeps its own spelling and only the file numbers change places, so no file loses its last name
// and nothing needs freeing. One logged operation makes the replay keep both changes or neither.
bool ModelDisk::exchange(NativeFile, const std::string& a, const std::string& b) {
  call("exchange", a + " <-> " + b);
  if (!options_.exchanges || options_.windows || fat()) return false;
  int first = inodeOf(a);
  int second = inodeOf(b);
  if (first == 0) fail(a, "No such file or directory");
  if (second == 0) fail(b, "No such file or directory");
  entries_[key(a)] = {a, second};
  entries_[key(b)] = {b, first};
  touch(inodes_.at(first), false);
  touch(inodes_.at(second), false);
  record(Operation{Operation::kExchange, first, a, b, 0, ""});
  return true;
}

// The common end of rename() and renameToFree(), which have already counted the call and waited
// for holds. The checks all come before the first change, so a refused move leaves the folder as
// it was.
void ModelDisk::move(const std::string& from, const std::string& to) {
  int source = inodeOf(from);
  if (source == 0) fail(from, "No such file or directory");
  if (special(to) == platform::EntryKind::kFolder) fail(to, "Is a directory");
  int target = inodeOf(to);
  if (options_.windows && (isOpen(source) || (target != 0 && isOpen(target)))) {
    fail(to, "The process cannot access the file because it is being used by another process");
  }
  // The keys are compared too, because a change of case alone, "a.cfg" to "A.CFG" on a folding
  // disk, is also the same file but must go on and store the new spelling.
  if (source == target && key(from) != key(to)) {
    // Two names of one file: the rename does nothing, and the program removes `from`.
    unname(from, false);
    return;
  }
  specials_.erase(key(to));  // a link is replaced, never followed
  // Erased before the new entry is set: when only the case changes both have one key, and the
  // other order would delete the file's name.
  entries_.erase(key(from));
  entries_[key(to)] = {to, source};
  touch(inodes_.at(source), false);
  record(Operation{Operation::kRename, source, from, to, 0, ""});
  // The replaced file has lost this name by now. When source and target are the same file there is
  // nothing to free.
  if (target != 0 && target != source) freeIfUnheld(target);
}

// A name that is not there is no error. A link is dropped from specials_, with its file number of
// 0 ending the method early; a folder is refused.
void ModelDisk::remove(NativeFile, const std::string& name) {
  call("remove", name);
  if (options_.windows && inodeOf(name) != 0) waitOutHold(name);
  if (special(name) == platform::EntryKind::kFolder) fail(name, "Is a directory");
  specials_.erase(key(name));
  int inode = inodeOf(name);
  if (inode == 0) return;
  if (options_.windows && isOpen(inode)) fail(name, "Access is denied");
  unname(name, false);
}

// Leaves a folder, or a file open on Windows, where it is without saying so, and does not wait for
// a hold to end.
void ModelDisk::removeQuietly(NativeFile, const std::string& name) noexcept {
  if (!quietCall("removeQuietly", name)) return;
  if (special(name) == platform::EntryKind::kLink) specials_.erase(key(name));
  int inode = inodeOf(name);
  if (inode == 0 || (options_.windows && isOpen(inode))) return;
  unname(name, false);
}

platform::RenameDurability ModelDisk::renameDurability(NativeFile) {
  call("renameDurability", ".");
  return options_.renames;
}

void ModelDisk::flushFolder(NativeFile) {
  call("flushFolder", ".");
  // Windows has no folder flush: its renames reach the disk in order, when they do.
  if (!options_.windows) record(Operation{Operation::kFlushFolder, 0, "", "", 0, ""});
}

std::optional<platform::OpenedFile> ModelDisk::openToRead(NativeFile, const std::string& name) {
  call("openToRead", name);
  int inode = inodeOf(name);  // nothing for a link or a folder, never followed
  if (inode == 0) return std::nullopt;
  waitOutHold(name);
  // Asked before the new handle is added, so a first open shows a fresh number on a disk with
  // unstable ones, and stamp() then repeats it while the handle lives.
  bool held = isOpen(inode);
  NativeFile handle = nextHandle_++;
  opens_[handle] = Open{inode, 0, false};
  // Counts every name in the folder that leads to this file, so two linked names give 2; a name
  // outside the folder, set by nameElsewhere(), adds one.
  auto names = std::count_if(entries_.begin(), entries_.end(),
                             [inode](const auto& entry) { return entry.second.second == inode; });
  if (inode == namedElsewhere_) ++names;
  return platform::OpenedFile{handle, inodes_.at(inode).ownership, stampOfInode(inode, held),
                              static_cast<std::uint32_t>(names)};
}

void ModelDisk::nameElsewhere(const std::string& name) { namedElsewhere_ = inodeOf(name); }

// Changes the bytes through that outside name without moving the times or logging a write, and
// without marking handles that keep writers off. nameElsewhere() has to come first.
void ModelDisk::writeElsewhere(std::string_view bytes) {
  inodes_.at(namedElsewhere_).data = std::string(bytes);
}

NativeFile ModelDisk::create(NativeFile, const std::string& name) {
  call("create", name);
  if (inodeOf(name) != 0 || special(name) != platform::EntryKind::kNone) fail(name, "File exists");
  int inode = nextInode_++;
  Inode& made = inodes_[inode];
  made.ownership = {0, 0, options_.windows ? 0666U : 0600U};
  touch(made, true);
  entries_[key(name)] = {name, inode};
  record(Operation{Operation::kCreate, inode, name, "", 0, ""});
  NativeFile handle = nextHandle_++;
  opens_[handle] = Open{inode, 0, true};
  return handle;
}

std::size_t ModelDisk::read(NativeFile file, char* buffer, std::size_t capacity,
                            const std::string& name) {
  call("read", name);
  Open& reading = open(file);
  const std::string& data = inodes_.at(reading.inode).data;
  // A position past the end counts as the end too, which happens if another program shortens the
  // file between two reads.
  if (reading.position >= data.size()) return 0;
  std::size_t n = std::min<std::size_t>(capacity, data.size() - reading.position);
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(reading.position), n, buffer);
  reading.position += n;
  return n;
}

void ModelDisk::readFromStart(NativeFile file, const std::string& name) {
  call("readFromStart", name);
  open(file).position = 0;
}

platform::Writers ModelDisk::keepWritersOff(NativeFile file, const std::string& name) {
  call("keepWritersOff", name);
  if (!options_.keepsWritersOff) return platform::Writers::kCannotTell;
  Open& reading = open(file);
  if (heldForWriting_.count(reading.inode)) return platform::Writers::kOneHasItOpen;
  reading.writersKeptOff = true;
  reading.writerCame = false;  // taken again once a writer that came has gone
  return platform::Writers::kKeptOff;
}

// The mark is set by writeAsAnotherProgram() and changeDetailsAsAnotherProgram(), and cleared when
// keepWritersOff() succeeds again.
bool ModelDisk::writerCame(NativeFile file) {
  call("writerCame", "");
  return open(file).writerCame;
}

std::size_t ModelDisk::write(NativeFile file, std::string_view bytes, const std::string& name) {
  call("write", name);
  // Every other write takes only half, rounded up: 5 bytes become 3, and 1 stays 1, so a caller
  // that loops always gets on. The count returned is what was taken, and the caller must write the
  // rest.
  if (options_.shortWrites && ++writes_ % 2 == 1) bytes = bytes.substr(0, (bytes.size() + 1) / 2);
  Open& writing = open(file);
  Inode& inode = inodes_.at(writing.inode);
  std::string& data = inode.data;
  if (data.size() < writing.position + bytes.size()) data.resize(writing.position + bytes.size());
  data.replace(writing.position, bytes.size(), bytes);
  // Logged before the position moves, since the replay needs the offset at which these bytes
  // start.
  record({Operation::kWrite, writing.inode, name, "", writing.position, std::string(bytes)});
  writing.position += bytes.size();
  touch(inode, true);
  return bytes.size();
}

// A hint only: it counts as a call but logs nothing, so the data is no more durable than before.
void ModelDisk::startWriteBack(NativeFile, std::uint64_t, std::uint64_t) {
  quietCall("startWriteBack", "");
}

// Copies in two halves with the hook between them. From 10 bytes it takes 5; if the hook cuts the
// source to 7, it adds bytes 5 and 6 and returns false, as 7 is not 10. A rewrite of the same
// length returns true with half old and half new bytes, so success alone does not prove that the
// source stood still.
bool ModelDisk::copyData(NativeFile source, NativeFile target, const std::string& name) {
  call("copyData", name);
  const std::string& from = inodes_.at(open(source).inode).data;
  std::size_t size = from.size();
  std::string copied = from.substr(0, size / 2);
  if (duringCopy_) duringCopy_(*this);
  // What is there now of the rest, up to the size the copy began with.
  if (from.size() > copied.size()) copied += from.substr(copied.size(), size - copied.size());
  Inode& into = inodes_.at(open(target).inode);
  into.data = copied;
  record({Operation::kWrite, open(target).inode, name, "", 0, into.data});
  touch(into, true);
  return copied.size() == size;
}

platform::FileStamp ModelDisk::stamp(NativeFile file, const std::string& name) {
  call("stamp", name);
  // Open, so the number it showed stands; a file created shows its first number here.
  return stampOfInode(open(file).inode, true);
}

// Known only for files that shareData() has paired; for others the answer is nothing, which is not
// the same as "not shared".
std::optional<std::uint64_t> ModelDisk::dataStart(NativeFile file) {
  call("dataStart", "");
  auto start = dataStarts_.find(open(file).inode);
  if (start == dataStarts_.end()) return std::nullopt;
  return start->second;
}

void ModelDisk::shareData(const std::string& name, const std::string& other) {
  // Any number of its own that no other pair shares: the first inode's.
  std::uint64_t start = static_cast<std::uint64_t>(inodeOf(name)) * 4096;
  dataStarts_[inodeOf(name)] = start;
  dataStarts_[inodeOf(other)] = start;
}

void ModelDisk::giveOwnership(NativeFile file, const std::string& name,
                              const platform::Ownership& ownership) {
  call("giveOwnership", name);
  Inode& inode = inodes_.at(open(file).inode);
  inode.ownership = ownership;
  // Windows keeps only the read-only attribute.
  if (options_.windows)
    inode.ownership = {0, 0, (ownership.permissions & kWriteBits) ? 0666U : 0444U};
  touch(inode, false);
}

// On Windows only the handle from create() may flush; those from openToRead() are refused and need
// flushRead().
void ModelDisk::flush(NativeFile file, const std::string& name) {
  call("flush", name);
  if (options_.windows && !open(file).writes) fail(name, "Access is denied");
  record(Operation{Operation::kFlushFile, open(file).inode, name, "", 0, ""});
}

bool ModelDisk::flushRead(NativeFile, NativeFile file, const std::string& name) {
  call("flushRead", name);
  int inode = open(file).inode;
  // Windows flushes only through a handle that may write, which a read-only file does not give.
  if (options_.windows && (inodes_.at(inode).ownership.permissions & kWriteBits) == 0) return false;
  record(Operation{Operation::kFlushFile, inode, name, "", 0, ""});
  return true;
}

bool ModelDisk::link(NativeFile, NativeFile file, const std::string& fileName,
                     const std::string& name) {
  try {
    call("link", name);
  } catch (const UpgradeError&) {
    return false;  // as a file system without links says
  }
  if (!options_.links) return false;
  // Windows links by name; the open file's name cannot change meanwhile.
  int inode = options_.windows ? inodeOf(fileName) : open(file).inode;
  if (inode == 0 || inodeOf(name) != 0 || special(name) != platform::EntryKind::kNone) return false;
  entries_[key(name)] = {name, inode};
  touch(inodes_.at(inode), false);
  record(Operation{Operation::kLink, inode, name, "", 0, ""});
  return true;
}

// A second handle keeps the file's space from being freed on FAT after its name and first handle
// are gone. Windows gets none, since an open handle there would block the file's own rename.
NativeFile ModelDisk::holdAlso(NativeFile file, const std::string& name) {
  call("holdAlso", name);
  if (options_.windows) return platform::kNoFile;
  NativeFile handle = nextHandle_++;
  opens_[handle] = Open{open(file).inode, 0, false};
  return handle;
}

// An error still closes the handle before it is passed on. A stop is different: the handle stays
// in opens_ until restart() lets it go, as with a process that was cut off.
void ModelDisk::close(NativeFile file, const std::string& name) {
  int inode = open(file).inode;
  try {
    call("close", name);
  } catch (const UpgradeError&) {
    opens_.erase(file);  // a close that reports a failure has closed the file all the same
    freeIfUnheld(inode);
    throw;
  }
  opens_.erase(file);
  if (inode == 0) locked_ = false;
  if (inode != 0) freeIfUnheld(inode);
}

void ModelDisk::closeQuietly(NativeFile file) noexcept {
  // A close that reports a failure has closed the file all the same.
  if (!quietCall("closeQuietly", "") && stopped_) return;
  auto found = opens_.find(file);
  if (found == opens_.end()) return;
  int inode = found->second.inode;
  opens_.erase(found);
  if (inode == 0) locked_ = false;
  if (inode != 0) freeIfUnheld(inode);
}

namespace {

// Larger than any point, so the test "flushed before this point" is false for it without a special
// case.
constexpr std::size_t kNever = static_cast<std::size_t>(-1);

// For each create and rename, the first flush of its file while that entry was the file's own:
// where FAT writes the entry a create made, or a rename's data step.
std::vector<std::size_t> ownEntryFlushes(const std::vector<Op>& ops) {
  std::vector<std::size_t> flushed(ops.size(), kNever);
  std::map<int, std::size_t> home;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    // A later rename takes over as the file's own entry. With a create at 0, a rename at 3 and a
    // flush at 5, the flush counts for the rename alone, and the create stays kNever.
    if (op.kind == Op::kCreate || op.kind == Op::kRename) home[op.inode] = i;
    if (op.kind != Op::kFlushFile) continue;
    auto at = home.find(op.inode);
    if (at != home.end() && flushed[at->second] == kNever) flushed[at->second] = i;
  }
  return flushed;
}

// What is the same at every point of one disk's operations.
struct Setting {
  // Held by reference, as PowerLoss holds its Setting: both must outlive the states being built.
  const std::vector<Op>& ops;
  std::vector<std::size_t> ownEntryFlush;
  bool weak;
  bool windows;
  bool fat;
  std::size_t runStart;
  std::function<std::string(const std::string&)> key;
};

// A power loss once the first `point` operations are done: what it has yet to decide, each a
// digit of a number in mixed radix, and the folder each number leaves.
class PowerLoss {
 public:
  PowerLoss(const Setting& setting, std::size_t point);
  const std::vector<std::size_t>& radices() const { return radices_; }
  ModelDisk::CrashState state(const std::vector<std::size_t>& digits) const;

 private:
  bool entryKept(std::size_t op, const std::vector<std::size_t>& digits) const;
  // Used for FAT renames, which reach the disk in two steps: the entry step drops the old name and
  // makes the new one, and the data step points the new name at the file.
  bool dataStepKept(std::size_t op, const std::vector<std::size_t>& digits) const;
  Tail tailOf(int inode, const std::vector<std::size_t>& digits) const;
  std::string dataOf(int inode, Tail tail) const;
  // Whether some of the file's data not yet flushed was written before the run began; the name
  // another program wrote it under, if it wrote some of it.
  bool unflushedBeforeRun(int inode) const;
  std::optional<std::string> unflushedByOthers(int inode) const;

  const Setting& setting_;
  std::size_t point_;
  std::map<int, std::size_t> fileFlushed_;  // the operations up to each file's last flush
  std::vector<std::size_t> openEntries_;    // entry steps not yet kept for sure, in order
  // The digit of each: Windows has one for all its entries, how many of them are kept in order.
  std::map<std::size_t, std::size_t> entryDigit_;
  std::map<std::size_t, std::size_t> dataStepDigit_;
  std::map<int, std::size_t> tailDigit_;
  std::vector<std::size_t> radices_;
};

// The first pass finds the last flushes before the point, since the second can only then tell what
// is still open. Positions are stored as i + 1, so 0 means never flushed and operation i is open
// when i is not below it. What is open then gets its digits: two open entries and one unflushed
// file give 2 * 2 * 4 = 16 outcomes, or 3 * 4 = 12 on Windows.
PowerLoss::PowerLoss(const Setting& setting, std::size_t point) : setting_(setting), point_(point) {
  std::size_t folderFlushed = 0;
  for (std::size_t i = 0; i < point; ++i) {
    const Op& op = setting.ops[i];
    if (op.kind == Op::kFlushFolder) folderFlushed = i + 1;
    if (op.kind == Op::kFlushFile) fileFlushed_[op.inode] = i + 1;
  }
  std::vector<std::size_t> openDataSteps;
  std::set<int> unflushed;
  for (std::size_t i = 0; i < point; ++i) {
    const Op& op = setting.ops[i];
    bool ownFlushed = setting.ownEntryFlush[i] < point;
    // On FAT a flush of the file also writes the entry its create made, so that entry is settled
    // without a folder flush.
    bool createFlushed = setting.fat && op.kind == Op::kCreate && ownFlushed;
    if (changesEntries(op.kind) && i >= folderFlushed && !createFlushed) openEntries_.push_back(i);
    // A folder flush does not settle this step; only a flush of the file itself after the rename
    // does.
    if (setting.fat && op.kind == Op::kRename && !ownFlushed) openDataSteps.push_back(i);
    if (changesData(op.kind) && i >= fileFlushed_[op.inode]) unflushed.insert(op.inode);
  }
  if (!setting.weak) return;
  if (setting.windows) {
    // This digit must come first: entryKept() reads it as digits[0]. Three open entries give 4
    // outcomes, the first 0, 1, 2 or 3 of them kept.
    radices_.push_back(openEntries_.size() + 1);
  } else {
    for (std::size_t op : openEntries_) {
      entryDigit_[op] = radices_.size();
      radices_.push_back(2);
    }
  }
  for (std::size_t op : openDataSteps) {
    dataStepDigit_[op] = radices_.size();
    radices_.push_back(2);
  }
  for (int inode : unflushed) {
    tailDigit_[inode] = radices_.size();
    radices_.push_back(kTails);
  }
}

// An entry step that is not open has been flushed and is kept whatever the digits say. On Windows
// a digit of 2 keeps the open steps at positions 0 and 1 and loses those after them.
bool PowerLoss::entryKept(std::size_t op, const std::vector<std::size_t>& digits) const {
  if (!setting_.weak) return true;
  auto at = std::find(openEntries_.begin(), openEntries_.end(), op);
  if (at == openEntries_.end()) return true;
  if (setting_.windows) return static_cast<std::size_t>(at - openEntries_.begin()) < digits[0];
  return digits[entryDigit_.at(op)] == 1;
}

bool PowerLoss::dataStepKept(std::size_t op, const std::vector<std::size_t>& digits) const {
  if (setting_.ownEntryFlush[op] < point_) return true;
  // Without weak persistence there is no digit and the answer is false: until the file is flushed,
  // a FAT rename's data step is lost even there.
  return setting_.weak && digits[dataStepDigit_.at(op)] == 1;
}

Tail PowerLoss::tailOf(int inode, const std::vector<std::size_t>& digits) const {
  auto digit = tailDigit_.find(inode);
  // No digit means that all of the file's data is flushed, or that persistence is not weak, and
  // then it is whole.
  return digit == tailDigit_.end() ? Tail::kKept : static_cast<Tail>(digits[digit->second]);
}

// Replays the file's writes up to the point. Flushed ones always count; the later ones are
// skipped, kept, cut or zeroed as `tail` says. Only weak persistence treats any as open.
std::string PowerLoss::dataOf(int inode, Tail tail) const {
  auto flushed = fileFlushed_.find(inode);
  std::size_t durable = flushed == fileFlushed_.end() ? 0 : flushed->second;
  std::string data;
  std::size_t flushedSize = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pending;
  for (std::size_t i = 0; i < point_; ++i) {
    const Op& op = setting_.ops[i];
    if (op.inode != inode || !changesData(op.kind)) continue;
    bool open = setting_.weak && i >= durable;
    if (open && tail == Tail::kLost) continue;
    if (op.kind == Op::kRewrite) data.clear();
    if (data.size() < op.offset + op.bytes.size()) data.resize(op.offset + op.bytes.size());
    data.replace(op.offset, op.bytes.size(), op.bytes);
    if (open) pending.emplace_back(op.offset, op.bytes.size());
    if (!open) flushedSize = data.size();
  }
  if (tail == Tail::kCutShort && data.size() > flushedSize) {
    // Cuts half of what grew since the flush: 100 bytes flushed and 160 written leave 130. Bytes
    // overwritten within the first 100 keep their new value.
    data.resize(flushedSize + (data.size() - flushedSize) / 2);
  }
  if (tail == Tail::kZeroed) {
    for (auto [offset, size] : pending) {
      // The length survives but the unflushed ranges read as zeros, as when a file's size reaches
      // the disk before its data.
      data.replace(offset, size, size, '\0');
    }
  }
  return data;
}

bool PowerLoss::unflushedBeforeRun(int inode) const {
  auto flushed = fileFlushed_.find(inode);
  std::size_t durable = flushed == fileFlushed_.end() ? 0 : flushed->second;
  // Stops at the run's start, so that data left unflushed beforehand can be told from what was
  // written while the program ran.
  for (std::size_t i = durable; i < std::min(point_, setting_.runStart); ++i) {
    if (setting_.ops[i].inode == inode && changesData(setting_.ops[i].kind)) return true;
  }
  return false;
}

std::optional<std::string> PowerLoss::unflushedByOthers(int inode) const {
  auto flushed = fileFlushed_.find(inode);
  for (std::size_t i = flushed == fileFlushed_.end() ? 0 : flushed->second; i < point_; ++i) {
    const Op& op = setting_.ops[i];
    if (op.inode == inode && changesData(op.kind) && op.byOthers) return op.name;
  }
  return std::nullopt;
}

// Replays the names from an empty folder, keeping or dropping each step by its digits, and then
// fills in the data of the files that still have a name. Because steps are dropped one by one, a
// later step can meet a folder that its own run never saw, and each case has to cope with that.
ModelDisk::CrashState PowerLoss::state(const std::vector<std::size_t>& digits) const {
  struct Named {
    std::string name;
    int inode;  // 0: a FAT entry written empty
  };
  std::map<std::string, Named> names;  // by key
  std::set<int> freed;
  std::map<int, std::string> othersHome;  // the files others made, and the name they made each
  // The names whose creation by others is undone, each as made and whether before the run.
  std::map<std::string, ModelDisk::OthersCut> lost;
  for (std::size_t i = 0; i < point_; ++i) {
    const Op& op = setting_.ops[i];
    std::string from = setting_.key(op.name);
    std::string to = setting_.key(op.to);
    switch (op.kind) {
      case Op::kCreate:
      case Op::kLink:
        if (op.byOthers && op.kind == Op::kCreate) othersHome[op.inode] = op.name;
        if (entryKept(i, digits)) {
          names[from] = {op.name, op.inode};
          lost.erase(from);
        } else if (op.byOthers) {
          // Remembered so that a missing file can be put down to another program's unflushed
          // create and not to the run. A later step that fills the name takes the record away.
          lost[from] = {op.name, i < setting_.runStart};
        }
        break;
      case Op::kRename: {
        bool entry = entryKept(i, digits);
        bool data = setting_.fat && dataStepKept(i, digits);
        if (setting_.fat && entry) {
          names.erase(from);
          // emplace leaves an entry that is already there alone, so a replaced name keeps its old
          // file; a new name starts with number 0, an empty file, until the data step.
          names.emplace(to, Named{op.to, 0});  // a name replaced still names the file it held
        } else if (entry) {
          auto moved = names.find(from);
          // The step that made `from` was lost, so there is nothing to move and the target stays
          // as it is.
          if (moved == names.end()) break;
          int inode = moved->second.inode;
          names.erase(moved);
          names[to] = {op.to, inode};
        }
        // Takes the file from the operation and not from `from`, so it works even if the entry
        // step was lost; the old and new names then both lead to the file.
        if (data) names[to] = {op.to, op.inode};
        if (entry || data) lost.erase(to);
        break;
      }
      case Op::kExchange: {
        // Never on FAT: both entries are kept or neither.
        auto first = names.find(from);
        auto second = names.find(to);
        if (!entryKept(i, digits) || first == names.end() || second == names.end()) break;
        std::swap(first->second.inode, second->second.inode);
        break;
      }
      case Op::kRemove:
        if (entryKept(i, digits)) names.erase(from);
        break;
      case Op::kFree:
        freed.insert(op.inode);
        break;
      default:
        break;
    }
  }
  ModelDisk::CrashState state;
  state.point = point_;
  int own = 0;  // the numbers of entries that name no file the run knows
  for (const auto& [folded, named] : names) {
    if (named.inode == 0) {
      // Counts down from -1, so these numbers match no real file, and put() does not join such
      // entries together.
      state.entries[named.name] = {--own, ""};
      continue;
    }
    Tail tail = tailOf(named.inode, digits);
    std::string data = dataOf(named.inode, tail);
    // An entry that outlived its file on FAT still has its size, but the space may hold anything
    // by now, which the filler bytes stand for.
    if (freed.count(named.inode)) {
      state.entries[named.name] = {--own, std::string(data.size(), kFreedByte)};
      continue;
    }
    state.entries[named.name] = {named.inode, data};
    if (tail == Tail::kKept) continue;
    auto home = othersHome.find(named.inode);
    std::optional<std::string> writer = unflushedByOthers(named.inode);
    // The program that made the file is named before one that merely wrote to it.
    if (home != othersHome.end()) writer = home->second;
    if (writer) state.othersCut[named.name] = {*writer, unflushedBeforeRun(named.inode)};
  }
  for (const auto& [folded, cut] : lost) {
    // Reported only if no kept step has given the name a file.
    if (!names.count(folded)) state.othersCut[cut.madeAs] = cut;
  }
  return state;
}

// The product of `radices`, or nothing where it does not fit.
std::optional<std::size_t> product(const std::vector<std::size_t>& radices) {
  // With no radices the product is 1: nothing is undecided and there is one state. A radix is
  // never 0, as each is 2, kTails or a count plus one, so the division below holds.
  std::size_t all = 1;
  for (std::size_t radix : radices) {
    if (all > std::numeric_limits<std::size_t>::max() / radix) return std::nullopt;
    all *= radix;
  }
  return all;
}

// The next number after `digits`, in mixed radix.
void countUp(std::vector<std::size_t>& digits, const std::vector<std::size_t>& radices) {
  // The first digit moves fastest: with radices 2 and 4 the order is 0 0, 1 0, 0 1, 1 1, 0 2.
  // After the last number it wraps to all zeros, so the caller has to count the steps.
  for (std::size_t d = 0; d < digits.size(); ++d) {
    if (++digits[d] < radices[d]) return;
    digits[d] = 0;
  }
}

}  // namespace

std::vector<ModelDisk::CrashState> ModelDisk::crashStates(Persistence persistence,
                                                          std::size_t bound,
                                                          std::size_t* enumerated,
                                                          std::size_t from) const {
  const Setting setting{operations_,
                        ownEntryFlushes(operations_),
                        persistence == Persistence::kWeak,
                        options_.windows,
                        fat(),
                        runStart_.value_or(operations_.size()),
                        [this](const std::string& name) { return key(name); }};
  std::vector<CrashState> states;
  std::size_t total = 0;
  std::mt19937_64 draw(kDrawSeed);
  // Points before the run's first call are left out. If no call was made, only the end of the log
  // is looked at.
  std::size_t first = std::max(from, runStart_.value_or(operations_.size()));
  for (std::size_t point = first; point <= operations_.size(); ++point) {
    PowerLoss loss(setting, point);
    const std::vector<std::size_t>& radices = loss.radices();
    std::optional<std::size_t> choices = product(radices);
    std::size_t most = std::numeric_limits<std::size_t>::max();
    // Stops at the largest value instead of wrapping round, also when one point's product did not
    // fit.
    total = choices && *choices <= most - total ? total + *choices : most;
    std::vector<std::size_t> digits(radices.size(), 0);
    // Goes through every outcome when `bound` is 0 or large enough. Otherwise 16 outcomes with a
    // bound of 10 give 10 random draws, among which the same state may come up twice.
    if (choices && (bound == 0 || *choices <= bound)) {
      for (std::size_t n = 0; n < *choices; ++n, countUp(digits, radices)) {
        states.push_back(loss.state(digits));
      }
      continue;
    }
    for (std::size_t n = 0; n < bound; ++n) {
      // One generator serves all points in turn, so changing `bound` or `from` also changes what
      // is drawn at later points.
      for (std::size_t d = 0; d < digits.size(); ++d) digits[d] = draw() % radices[d];
      states.push_back(loss.state(digits));
    }
  }
  // The number of outcomes there are, not of states returned: where points were sampled it is
  // larger than the vector, which shows how much the sample left out.
  if (enumerated != nullptr) *enumerated = total;
  return states;
}

}  // namespace model
