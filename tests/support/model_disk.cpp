#include "support/model_disk.h"

#include <algorithm>
#include <random>
#include <set>
#include <utility>

#include "platform/error.h"

namespace model {
namespace {

using platform::NativeFile;

constexpr std::uint64_t kCallTime = 1'000'000;  // a millisecond passes at every call
constexpr std::uint32_t kWriteBits = 0222;
constexpr std::uint64_t kDrawSeed = 20261224;

bool changesEntries(ModelDisk::Operation::Kind kind) {
  using Op = ModelDisk::Operation;
  return kind == Op::kCreate || kind == Op::kRename || kind == Op::kLink || kind == Op::kRemove;
}

bool changesData(ModelDisk::Operation::Kind kind) { return kind == ModelDisk::Operation::kWrite; }

[[noreturn]] void fail(const std::string& name, const char* reason) {
  throw UpgradeError(ErrorKind::kSystem, name, reason);
}

// How a power loss leaves a file's data written since its last flush.
enum class Tail { kLost, kKept, kCutShort, kZeroed };
constexpr int kTails = 4;

}  // namespace

ModelDisk::ModelDisk(Options options) : options_(options) {}
ModelDisk::~ModelDisk() = default;

std::string ModelDisk::key(const std::string& name) const {
  if (!options_.windows) return name;
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

int ModelDisk::inodeOf(const std::string& name) const {
  auto entry = entries_.find(key(name));
  return entry == entries_.end() ? 0 : entry->second.second;
}

ModelDisk::Open& ModelDisk::open(NativeFile file) { return opens_.at(file); }

bool ModelDisk::isOpen(int inode) const {
  return std::any_of(opens_.begin(), opens_.end(),
                     [inode](const auto& open) { return open.second.inode == inode; });
}

void ModelDisk::touch(Inode& inode, bool data) {
  std::uint64_t now = clock_ / options_.timeTick * options_.timeTick;
  if (data) inode.modified = now;
  inode.changed = now;
}

void ModelDisk::put(const std::string& name, std::string_view bytes, std::uint32_t permissions) {
  int inode = nextInode_++;
  Inode& made = inodes_[inode];
  made.data = bytes;
  made.ownership = {0, 0,
                    options_.windows ? ((permissions & kWriteBits) ? 0666U : 0444U) : permissions};
  touch(made, true);
  entries_[key(name)] = {name, inode};
}

Files filesOf(const Entries& entries) {
  Files files;
  for (const auto& [name, entry] : entries) files[name] = entry.second;
  return files;
}

void ModelDisk::put(const Entries& entries) {
  std::map<int, int> made;
  for (const auto& [name, entry] : entries) {
    if (auto file = made.find(entry.first); file != made.end()) {
      entries_[key(name)] = {name, file->second};
      continue;
    }
    put(name, entry.second);
    made[entry.first] = inodeOf(name);
  }
}

void ModelDisk::restart() {
  stopped_ = false;
  faults_.clear();
  hooks_.clear();
  duringCopy_ = nullptr;
  unreplaceable_.clear();
  opens_.clear();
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

void ModelDisk::failAt(int call, Fault fault) { faults_[call] = fault; }

void ModelDisk::beforeCall(int call, std::function<void(ModelDisk&)> hook) {
  hooks_[call] = std::move(hook);
}

void ModelDisk::writeAsAnotherProgram(const std::string& name, std::string_view bytes,
                                      bool keepTime) {
  int number = inodeOf(name);
  for (auto& [handle, open] : opens_) {
    if (open.inode == number && open.writersKeptOff) open.writerCame = true;
  }
  Inode& inode = inodes_.at(number);
  inode.data = bytes;
  touch(inode, !keepTime);
}

void ModelDisk::holdOpenForWriting(const std::string& name) {
  heldForWriting_.insert(inodeOf(name));
}

void ModelDisk::replaceAsAnotherProgram(const std::string& name, std::string_view bytes) {
  entries_.erase(key(name));
  put(name, bytes);
}

void ModelDisk::duringCopy(std::function<void(ModelDisk&)> hook) { duringCopy_ = std::move(hook); }

std::string ModelDisk::callName(int call) const {
  return call >= 1 && call <= calls() ? callNames_[static_cast<std::size_t>(call - 1)] : "none";
}

void ModelDisk::snapshotStart() {
  if (started_) return;
  started_ = true;
  startEntries_ = entries_;
  for (const auto& [number, inode] : inodes_) startData_[number] = inode.data;
}

void ModelDisk::call(std::string what, const std::string& name) {
  if (stopped_) throw Stopped{};
  snapshotStart();
  callNames_.push_back(std::move(what) + " " + name);
  clock_ += kCallTime;
  int number = calls();
  if (auto hook = hooks_.find(number); hook != hooks_.end()) hook->second(*this);
  auto fault = faults_.find(number);
  if (fault == faults_.end()) return;
  switch (fault->second) {
    case Fault::kStop:
      stopped_ = true;
      throw Stopped{};
    case Fault::kError:
      fail(name, "Input/output error");
    case Fault::kNoSpace:
      fail(name, "No space left on device");
  }
}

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
  opens_[handle] = Open{};
  return handle;
}

std::vector<std::string> ModelDisk::list(NativeFile) {
  call("list", ".");
  std::vector<std::string> names;
  for (const auto& [folded, entry] : entries_) names.push_back(entry.first);
  return names;
}

platform::Entry ModelDisk::look(NativeFile, const std::string& name) {
  call("look", name);
  int inode = inodeOf(name);
  if (inode == 0) return {};
  return {platform::EntryKind::kRegular, inodes_.at(inode).ownership};
}

platform::FileStamp ModelDisk::stampOf(NativeFile, const std::string& name) {
  call("stampOf", name);
  int inode = inodeOf(name);
  if (inode == 0) return {};
  const Inode& found = inodes_.at(inode);
  return {1, static_cast<std::uint64_t>(inode), found.data.size(), found.modified, found.changed};
}

void ModelDisk::checkWritable(NativeFile) { call("checkWritable", "."); }

platform::Obstacle ModelDisk::cannotReplace(NativeFile, const std::string& name) {
  call("cannotReplace", name);
  int inode = inodeOf(name);
  if (inode == 0) return platform::Obstacle::kNone;
  // Windows: a handle that does not share deletion blocks, this process's own ones too.
  if (options_.windows && isOpen(inode)) return platform::Obstacle::kOpenElsewhere;
  auto found = unreplaceable_.find(name);
  return found == unreplaceable_.end() ? platform::Obstacle::kNone : found->second;
}

void ModelDisk::rename(NativeFile, const std::string& from, const std::string& to) {
  call("rename", from + " -> " + to);
  move(from, to);
}

bool ModelDisk::renameToFree(NativeFile, const std::string& from, const std::string& to) {
  call("renameToFree", from + " -> " + to);
  if (inodeOf(to) != 0) return false;
  move(from, to);
  return true;
}

void ModelDisk::move(const std::string& from, const std::string& to) {
  int source = inodeOf(from);
  if (source == 0) fail(from, "No such file or directory");
  int target = inodeOf(to);
  if (options_.windows && (isOpen(source) || (target != 0 && isOpen(target)))) {
    fail(to, "The process cannot access the file because it is being used by another process");
  }
  if (source == target && key(from) != key(to)) {
    // Two names of one file: the rename does nothing, and the program removes `from`.
    entries_.erase(key(from));
    record(Operation{Operation::kRemove, source, from, "", 0, ""});
    return;
  }
  entries_.erase(key(from));
  entries_[key(to)] = {to, source};
  touch(inodes_.at(source), false);
  record(Operation{Operation::kRename, source, from, to, 0, ""});
}

void ModelDisk::remove(NativeFile, const std::string& name) {
  call("remove", name);
  int inode = inodeOf(name);
  if (inode == 0) return;
  if (options_.windows && isOpen(inode)) fail(name, "Access is denied");
  entries_.erase(key(name));
  record(Operation{Operation::kRemove, inode, name, "", 0, ""});
}

void ModelDisk::removeQuietly(NativeFile, const std::string& name) noexcept {
  if (!quietCall("removeQuietly", name)) return;
  int inode = inodeOf(name);
  if (inode == 0 || (options_.windows && isOpen(inode))) return;
  entries_.erase(key(name));
  record(Operation{Operation::kRemove, inode, name, "", 0, ""});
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
  int inode = inodeOf(name);
  if (inode == 0) return std::nullopt;
  NativeFile handle = nextHandle_++;
  opens_[handle] = Open{inode, 0, false};
  const Inode& found = inodes_.at(inode);
  return platform::OpenedFile{
      handle,
      found.ownership,
      {1, static_cast<std::uint64_t>(inode), found.data.size(), found.modified, found.changed}};
}

NativeFile ModelDisk::create(NativeFile, const std::string& name) {
  call("create", name);
  if (inodeOf(name) != 0) fail(name, "File exists");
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
  return platform::Writers::kKeptOff;
}

bool ModelDisk::writerCame(NativeFile file) {
  call("writerCame", "");
  return open(file).writerCame;
}

std::size_t ModelDisk::write(NativeFile file, std::string_view bytes, const std::string& name) {
  call("write", name);
  Open& writing = open(file);
  Inode& inode = inodes_.at(writing.inode);
  std::string& data = inode.data;
  if (data.size() < writing.position + bytes.size()) data.resize(writing.position + bytes.size());
  data.replace(writing.position, bytes.size(), bytes);
  record({Operation::kWrite, writing.inode, name, "", writing.position, std::string(bytes)});
  writing.position += bytes.size();
  touch(inode, true);
  return bytes.size();
}

void ModelDisk::startWriteBack(NativeFile, std::uint64_t, std::uint64_t) {
  quietCall("startWriteBack", "");
}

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
  int inode = open(file).inode;
  const Inode& found = inodes_.at(inode);
  return {1, static_cast<std::uint64_t>(inode), found.data.size(), found.modified, found.changed};
}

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
  // Windows links by name; the open file's name cannot change meanwhile.
  int inode = options_.windows ? inodeOf(fileName) : open(file).inode;
  if (inode == 0 || inodeOf(name) != 0) return false;
  entries_[key(name)] = {name, inode};
  touch(inodes_.at(inode), false);
  record(Operation{Operation::kLink, inode, name, "", 0, ""});
  return true;
}

void ModelDisk::close(NativeFile file, const std::string& name) {
  bool folder = open(file).inode == 0;
  try {
    call("close", name);
  } catch (const UpgradeError&) {
    opens_.erase(file);  // a close that reports a failure has closed the file all the same
    throw;
  }
  if (folder) locked_ = false;
  opens_.erase(file);
}

void ModelDisk::closeQuietly(NativeFile file) noexcept {
  // A close that reports a failure has closed the file all the same.
  if (!quietCall("closeQuietly", "") && stopped_) return;
  auto found = opens_.find(file);
  if (found == opens_.end()) return;
  if (found->second.inode == 0) locked_ = false;
  opens_.erase(found);
}

std::vector<Entries> ModelDisk::crashStates(Persistence persistence, std::size_t bound,
                                            std::size_t* enumerated) const {
  std::vector<Entries> states;
  std::size_t total = 0;
  std::mt19937_64 draw(kDrawSeed);
  for (std::size_t point = 0; point <= operations_.size(); ++point) {
    // What a power loss at `point` may undo: the entries changed since the folder's last
    // flush, and each file's data written since its own.
    std::size_t folderFlushed = 0;
    std::map<int, std::size_t> fileFlushed;
    for (std::size_t i = 0; i < point; ++i) {
      if (operations_[i].kind == Operation::kFlushFolder) folderFlushed = i + 1;
      if (operations_[i].kind == Operation::kFlushFile) fileFlushed[operations_[i].inode] = i + 1;
    }
    std::vector<std::size_t> openEntries;
    std::vector<int> openData;
    if (persistence == Persistence::kWeak) {
      std::set<int> unflushed;
      for (std::size_t i = 0; i < point; ++i) {
        const Operation& op = operations_[i];
        if (changesEntries(op.kind) && i >= folderFlushed) openEntries.push_back(i);
        if (changesData(op.kind) && i >= fileFlushed[op.inode]) unflushed.insert(op.inode);
      }
      openData.assign(unflushed.begin(), unflushed.end());
    }
    // Windows keeps its entries in order up to some point; POSIX any of them.
    std::size_t entryChoices =
        options_.windows ? openEntries.size() + 1 : std::size_t{1} << openEntries.size();
    std::size_t choices = entryChoices;
    for (std::size_t i = 0; i < openData.size(); ++i) choices *= kTails;
    total += choices;
    std::vector<std::size_t> picks;
    if (bound == 0 || choices <= bound) {
      for (std::size_t pick = 0; pick < choices; ++pick) picks.push_back(pick);
    } else {
      for (std::size_t i = 0; i < bound; ++i) picks.push_back(draw() % choices);
    }
    for (std::size_t pick : picks) {
      std::size_t entryPick = pick % entryChoices;
      std::size_t tailPick = pick / entryChoices;
      auto kept = [&](std::size_t index) {
        auto at = std::find(openEntries.begin(), openEntries.end(), index);
        if (at == openEntries.end()) return true;
        auto position = static_cast<std::size_t>(at - openEntries.begin());
        return options_.windows ? position < entryPick : ((entryPick >> position) & 1) != 0;
      };
      auto entries = startEntries_;
      for (std::size_t i = 0; i < point; ++i) {
        const Operation& op = operations_[i];
        if (!changesEntries(op.kind) || !kept(i)) continue;
        switch (op.kind) {
          case Operation::kCreate:
          case Operation::kLink:
            entries[key(op.name)] = {op.name, op.inode};
            break;
          case Operation::kRename:
            if (auto from = entries.find(key(op.name)); from != entries.end()) {
              int inode = from->second.second;
              entries.erase(from);
              entries[key(op.to)] = {op.to, inode};
            }
            break;
          default:
            entries.erase(key(op.name));
        }
      }
      Entries files;
      for (const auto& [folded, entry] : entries) {
        int inode = entry.second;
        Tail tail = Tail::kKept;
        auto open = std::find(openData.begin(), openData.end(), inode);
        if (open != openData.end()) {
          std::size_t shift = tailPick;
          for (auto i = openData.begin(); i != open; ++i) shift /= kTails;
          tail = static_cast<Tail>(shift % kTails);
        }
        auto startData = startData_.find(inode);
        std::string data = startData == startData_.end() ? "" : startData->second;
        std::size_t durable = fileFlushed.count(inode) ? fileFlushed.at(inode) : 0;
        std::size_t flushedSize = data.size();
        std::vector<std::pair<std::uint64_t, std::uint64_t>> pending;
        for (std::size_t i = 0; i < point; ++i) {
          const Operation& op = operations_[i];
          if (op.inode != inode || !changesData(op.kind)) continue;
          if (i >= durable && persistence == Persistence::kWeak) {
            if (tail == Tail::kLost) continue;
            pending.emplace_back(op.offset, op.bytes.size());
          }
          if (data.size() < op.offset + op.bytes.size()) data.resize(op.offset + op.bytes.size());
          data.replace(op.offset, op.bytes.size(), op.bytes);
          if (i < durable || persistence == Persistence::kStrict) flushedSize = data.size();
        }
        if (tail == Tail::kCutShort && data.size() > flushedSize) {
          data.resize(flushedSize + (data.size() - flushedSize) / 2);
        }
        if (tail == Tail::kZeroed) {
          for (auto [offset, size] : pending) data.replace(offset, size, size, '\0');
        }
        files[entry.first] = {inode, data};
      }
      states.push_back(std::move(files));
    }
  }
  if (enumerated != nullptr) *enumerated = total;
  return states;
}

}  // namespace model
