// The disks a power loss during the run could leave, read from the log of its writes.
//
// The recording guest writes two marks with O_DIRECT, past the end of the file system: a block
// whose data begins "tollvane-mark:start\n" before the program starts, and one beginning
// "tollvane-mark:end\n" once it has exited. Everything before the start mark is the setup, on
// the disk in every state. From there the log is cut into epochs at its flushes: epoch K is what
// follows the K-th flush (counted over the whole log, from 1; epoch 0 is what comes before the
// first), and its writes reached the disk in any order and any number until flush K+1 returned.
// A flush that carries data (the kernel's REQ_PREFLUSH) flushes first: its data is the first
// write of its epoch. FUA is taken as any other write: at worst more states than the disk could
// show, never fewer.
//
// The states, by id (entries numbered from 0 in log order):
//   flush:K       every entry up to flush K, for each flush after the start mark;
//   subset:K:M    up to flush K (or, in the start mark's epoch, to the mark), then the writes of
//                 epoch K that mask M picks, in log order: bit i picks the epoch's i-th write.
//                 M is hex where the epoch has at most `bound` writes and every mask is listed;
//                 in a wider one `0`, `all`, and `r<seed>.<n>`, the n-th mask drawn with seed;
//   torn:E:BxT    every entry before write E, then the first B units of T bytes of E's data.
// The marks are no write of the program's: each goes with the epoch it is in (in a subset
// always), and states that differ only there are one. Of states that leave each byte from the
// same entry only the first is listed, flush states before the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "power_loss/disk_image.h"
#include "power_loss/write_log.h"

namespace power_loss {

inline constexpr std::string_view kStartMark = "tollvane-mark:start\n";
inline constexpr std::string_view kEndMark = "tollvane-mark:end\n";

struct StateOptions {
  unsigned bound = 10;     // the widest epoch whose every subset is listed (at most 20)
  unsigned samples = 64;   // the subsets listed of a wider one, the empty and the whole among them
  std::uint64_t seed = 1;  // of the samples
  std::uint64_t tear = 4096;  // the bytes a torn write is cut into: whole log sectors
};

struct ListedState {
  std::string id;
  // Holds every entry up to the last flush before the end mark, or a disk equal to that: the
  // program had exited, every flush it waited for done.
  bool afterEnd = false;
  std::string description;
};

class RunStates {
 public:
  // Finds the marks in the data of `log` (read from `file`); a ToolError unless there is one of
  // each, the start first.
  RunStates(const WriteLog& log, const File& file);

  std::vector<ListedState> list(const StateOptions& options) const;
  // What a state applies, in log order: the setup and everything else it holds. A ToolError for
  // an id that names no state of this log.
  std::vector<Applied> writesOf(std::string_view id) const;

  std::size_t startMark() const { return startMark_; }
  std::size_t endMark() const { return endMark_; }

 private:
  struct State {
    std::size_t epoch = 0;
    std::vector<Applied> inEpoch;  // applied over the epoch's base
  };
  class Lister;

  std::size_t flushCount() const { return flushes_.size(); }
  std::size_t epochBegin(std::size_t epoch) const;
  std::size_t epochEnd(std::size_t epoch) const;
  bool isMark(std::size_t entry) const { return entry == startMark_ || entry == endMark_; }
  std::vector<std::size_t> choosable(std::size_t epoch) const;
  std::size_t epochOf(std::size_t entry) const;
  State subset(std::size_t epoch, const std::vector<bool>& picked) const;
  State torn(std::size_t entry, std::uint64_t kept) const;
  State parse(std::string_view id) const;
  std::size_t epochIn(std::string_view id, std::string_view text, std::size_t lowest) const;
  State tornFrom(std::string_view id, std::string_view entry, std::string_view cut) const;
  std::vector<bool> maskFrom(std::size_t epoch, std::string_view mask) const;
  std::string baseText(std::size_t epoch) const;

  const WriteLog& log_;
  std::vector<std::size_t> flushes_;  // the entry of flush K is flushes_[K - 1]
  std::size_t startMark_ = 0;
  std::size_t endMark_ = 0;
  std::size_t firstEpoch_ = 0;  // the epoch of the start mark
  std::size_t endEpoch_ = 0;    // the epoch of the end mark
};

}  // namespace power_loss
