/*
 * Works out which states a disk could be left in when power fails partway through a logged run,
 * names each by a short id, and turns an id back into the writes to lay down. The constructor
 * scans the log once for flushes and the two marks, and all later work depends on the epochs this
 * yields: stretches of entries split at the flushes. A state is everything before its epoch plus a
 * chosen part of that epoch. Listing and parsing build states through the same subset, torn and
 * mask helpers, so a listed id names the same writes when read back. Bad logs, ids and options end
 * in ToolError.
 */
#include "power_loss/crash_states.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <set>
#include <utility>

namespace power_loss {

namespace {

// Every subset of an epoch is listed up to the bound, so 20 writes already mean 2^20 = 1,048,576
// states for one epoch. The limit also keeps the shift in listSubsets far inside 64 bits.
constexpr unsigned kWidestBound = 20;

// The whole text must be decimal digits: a sign, a space, trailing characters or a value past 64
// bits all throw. The id is passed only for the message.
std::uint64_t number(std::string_view text, std::string_view id) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw ToolError("state id " + std::string(id) + ": " + std::string(text) + " is not a number");
  }
  return value;
}

std::vector<std::string_view> fieldsOf(std::string_view id) {
  std::vector<std::string_view> fields;
  for (std::size_t from = 0;;) {
    std::size_t colon = id.find(':', from);
    // At the last field colon is npos, and substr cuts the oversized count to what is left. There
    // is always at least one field, so parse can read fields[0] even for an empty id.
    fields.push_back(id.substr(from, colon - from));
    if (colon == std::string_view::npos) return fields;
    from = colon + 1;
  }
}

std::string hexOf(std::uint64_t mask) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  // The body runs before the test so that 0 gives "0" and not an empty string. Digits come out
  // lowest first and go in at the front: 26 gives "a", then "1a".
  do {
    text.insert(text.begin(), kDigits[mask & 15]);
    mask >>= 4;
  } while (mask != 0);
  return text;
}

std::optional<std::uint64_t> fromHex(std::string_view text) {
  std::uint64_t value = 0;
  // Sixteen digits fill 64 bits, so longer text is refused even if the extra digits are leading
  // zeros.
  if (text.empty() || text.size() > 16) return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Advances the caller's state and returns a scrambled copy of it. Sample ids store only a seed and
// a number, so changing any constant or shift here changes which writes an existing id names.
std::uint64_t splitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
  return z ^ (z >> 31);
}

// Sample `sample` of an epoch with `width` writes, each picked or not as a fair coin falls: the
// same for the same seed, epoch and number, however many samples are listed.
std::vector<bool> drawnMask(std::uint64_t seed, std::size_t epoch, std::uint64_t sample,
                            std::size_t width) {
  std::uint64_t state = seed;
  // Each step replaces the state with a scrambled value mixed with the next input, so neighbouring
  // epochs and samples start from unrelated states.
  state = splitMix(state) ^ epoch;
  state = splitMix(state) ^ sample;
  std::vector<bool> picked(width);
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < width; ++i) {
    // One draw serves 64 writes: write 70 takes bit 6 of the second draw.
    if (i % 64 == 0) bits = splitMix(state);
    picked[i] = (bits >> (i % 64) & 1) != 0;
  }
  return picked;
}

std::string joined(const std::vector<std::size_t>& entries) {
  std::string text;
  for (std::size_t entry : entries) text += (text.empty() ? "" : ",") + std::to_string(entry);
  return text;
}

// The first bytes of a write's data, as many as the longer mark has.
std::string startOf(const File& file, const LogEntry& entry) {
  if (!entry.writesData()) return "";
  // Shorter writes give shorter text, which then matches no longer mark. The cut is kStartMark's
  // size, so kEndMark must not grow past it or it could never match.
  std::string data(std::min<std::uint64_t>(entry.length, kStartMark.size()), '\0');
  file.readAt(data.data(), data.size(), entry.dataOffset);
  return data;
}

void noteMark(std::optional<std::size_t>& found, std::size_t entry, const char* name) {
  if (found) {
    throw ToolError(std::string("the log has two ") + name + " marks: entries " +
                    std::to_string(*found) + " and " + std::to_string(entry));
  }
  found = entry;
}

std::size_t required(const std::optional<std::size_t>& found, std::string_view mark) {
  if (!found) {
    // Drops the mark's last character because the message spells out a newline in its place, which
    // fits only marks that end in one.
    std::string text(mark.substr(0, mark.size() - 1));
    throw ToolError("the log has no write whose data begins \"" + text + "\\n\"");
  }
  return *found;
}

}  // namespace

RunStates::RunStates(const WriteLog& log, const File& file) : log_(log) {
  std::optional<std::size_t> start;
  std::optional<std::size_t> end;
  for (std::size_t i = 0; i < log.entries.size(); ++i) {
    const LogEntry& entry = log.entries[i];
    // Entries are visited in log order, so flushes_ is ascending, as the binary search in epochOf
    // requires.
    if (entry.isFlush()) flushes_.push_back(i);
    std::string data = startOf(file, entry);
    if (data.starts_with(kStartMark)) noteMark(start, i, "start");
    if (data.starts_with(kEndMark)) noteMark(end, i, "end");
  }
  startMark_ = required(start, kStartMark);
  endMark_ = required(end, kEndMark);
  if (endMark_ < startMark_) {
    throw ToolError("the end mark (entry " + std::to_string(endMark_) +
                    ") comes before the start mark (entry " + std::to_string(startMark_) + ")");
  }
  // Both lookups need flushes_ complete, so they come after the scan.
  firstEpoch_ = epochOf(startMark_);
  endEpoch_ = epochOf(endMark_);
}

// Counts the flushes at or before the entry. With flushes at 4 and 9, entry 3 is in epoch 0,
// entries 4 to 8 in epoch 1, and entry 9 in epoch 2.
std::size_t RunStates::epochOf(std::size_t entry) const {
  return static_cast<std::size_t>(std::upper_bound(flushes_.begin(), flushes_.end(), entry) -
                                  flushes_.begin());
}

// The epoch must lie between firstEpoch_ and flushCount(). Later epochs begin at their flush entry
// itself, matching epochOf; the first begins after the start mark, which puts the setup and that
// mark in its base.
std::size_t RunStates::epochBegin(std::size_t epoch) const {
  return epoch == firstEpoch_ ? startMark_ + 1 : flushes_[epoch - 1];
}

std::size_t RunStates::epochEnd(std::size_t epoch) const {
  // The last epoch has no closing flush and runs to the end of the log. The end is exclusive.
  return epoch < flushCount() ? flushes_[epoch] : log_.entries.size();
}

// A write's position in this list is its bit number in a mask, so the order is part of what ids
// mean. If the list is 5, 7, 8, mask 5 (bits 0 and 2) picks entries 5 and 8.
std::vector<std::size_t> RunStates::choosable(std::size_t epoch) const {
  std::vector<std::size_t> writes;
  for (std::size_t i = epochBegin(epoch); i < epochEnd(epoch); ++i) {
    if (log_.entries[i].changesDisk() && !isMark(i)) writes.push_back(i);
  }
  return writes;
}

RunStates::State RunStates::subset(std::size_t epoch, const std::vector<bool>& picked) const {
  State state{epoch, {}};
  std::size_t next = 0;
  for (std::size_t i = epochBegin(epoch); i < epochEnd(epoch); ++i) {
    const LogEntry& entry = log_.entries[i];
    if (!entry.changesDisk()) continue;
    // Marks are laid whatever the mask says and use up no pick, since next is advanced only for
    // other writes. This keeps picked in step with choosable, whose length it must have.
    if (isMark(i) || picked[next++]) state.inEpoch.push_back({i, entry.length});
  }
  return state;
}

// Lays all earlier disk changes of the epoch in full, then the first kept bytes of this entry;
// later ones are left out.
RunStates::State RunStates::torn(std::size_t entry, std::uint64_t kept) const {
  State state{epochOf(entry), {}};
  for (std::size_t i = epochBegin(state.epoch); i < entry; ++i) {
    if (log_.entries[i].changesDisk()) state.inEpoch.push_back({i, log_.entries[i].length});
  }
  state.inEpoch.push_back({entry, kept});
  return state;
}

std::vector<bool> RunStates::maskFrom(std::size_t epoch, std::string_view mask) const {
  std::size_t width = choosable(epoch).size();
  if (mask == "all") return std::vector<bool>(width, true);
  // Neither "r" nor the "l" of "all" is a hex digit, so the three forms of mask cannot be
  // confused.
  if (mask.starts_with('r')) {
    std::size_t dot = mask.find('.');
    if (dot == std::string_view::npos) throw ToolError("mask " + std::string(mask) + ": no '.'");
    return drawnMask(number(mask.substr(1, dot - 1), mask), epoch,
                     number(mask.substr(dot + 1), mask), width);
  }
  std::optional<std::uint64_t> bits = fromHex(mask);
  if (!bits) throw ToolError("mask " + std::string(mask) + " is no hex number of 64 bits");
  // Shifting a 64-bit value by 64 or more is undefined, hence the width test first. With 3 writes,
  // mask 8 is refused because 8 >> 3 is 1.
  if (width < 64 && (*bits >> width) != 0) {
    throw ToolError("mask " + std::string(mask) + " picks writes past the " +
                    std::to_string(width) + " of epoch " + std::to_string(epoch));
  }
  std::vector<bool> picked(width);
  // A hex mask reaches only the first 64 writes; in a wider epoch the rest stay unpicked.
  for (std::size_t i = 0; i < width && i < 64; ++i) picked[i] = (*bits >> i & 1) != 0;
  return picked;
}

std::size_t RunStates::epochIn(std::string_view id, std::string_view text,
                               std::size_t lowest) const {
  std::uint64_t epoch = number(text, id);
  // Checked before narrowing and before any use as an index into flushes_.
  if (epoch < lowest || epoch > flushCount()) {
    throw ToolError("state id " + std::string(id) + ": K is " + std::to_string(lowest) + " to " +
                    std::to_string(flushCount()) + " in this log");
  }
  return static_cast<std::size_t>(epoch);
}

RunStates::State RunStates::tornFrom(std::string_view id, std::string_view entryText,
                                     std::string_view cut) const {
  std::uint64_t entry = number(entryText, id);
  std::size_t times = cut.find('x');
  std::uint64_t units = number(cut.substr(0, times), id);
  // Without an "x" the unit becomes 0, which the check below rejects.
  std::uint64_t unit = times == std::string_view::npos ? 0 : number(cut.substr(times + 1), id);
  // The order matters: the range test guards the entry lookups, and unit > 0 guards the divisions.
  // The last test keeps the cut short of the whole write: for 4096 bytes in units of 512, 4095 /
  // 512 allows 1 to 7. It also means units * unit cannot overflow.
  bool valid = entry > startMark_ && entry < log_.entries.size() && !isMark(entry) &&
               log_.entries[entry].writesData() && unit > 0 && unit % log_.sectorSize == 0 &&
               units > 0 && units <= (log_.entries[entry].length - 1) / unit;
  if (!valid) throw ToolError("state id " + std::string(id) + " names no torn write of the log");
  return torn(static_cast<std::size_t>(entry), units * unit);
}

RunStates::State RunStates::parse(std::string_view id) const {
  std::vector<std::string_view> fields = fieldsOf(id);
  if (fields[0] == "flush" && fields.size() == 2) {
    // An empty inEpoch leaves just the base of epoch K. The first epoch is refused here, as its
    // base ends at the start mark and not at a flush.
    return {epochIn(id, fields[1], firstEpoch_ + 1), {}};
  }
  if (fields[0] == "subset" && fields.size() == 3) {
    // The epoch is validated before maskFrom, which uses it to find the epoch's writes.
    std::size_t epoch = epochIn(id, fields[1], firstEpoch_);
    return subset(epoch, maskFrom(epoch, fields[2]));
  }
  if (fields[0] == "torn" && fields.size() == 3) return tornFrom(id, fields[1], fields[2]);
  throw ToolError("state id " + std::string(id) + " is none of flush:K, subset:K:MASK, torn:E:BxT");
}

std::vector<Applied> RunStates::writesOf(std::string_view id) const {
  State state = parse(id);
  std::vector<Applied> writes;
  // The base is every disk change before the epoch, at full length, including the setup and the
  // start mark. The epoch's own part follows, so the result stays in log order.
  for (std::size_t i = 0; i < epochBegin(state.epoch); ++i) {
    if (log_.entries[i].changesDisk()) writes.push_back({i, log_.entries[i].length});
  }
  writes.insert(writes.end(), state.inEpoch.begin(), state.inEpoch.end());
  return writes;
}

std::string RunStates::baseText(std::size_t epoch) const {
  if (epoch == firstEpoch_) {
    return "the setup to the start mark (entry " + std::to_string(startMark_) + ")";
  }
  return "up to flush " + std::to_string(epoch) + " (entry " + std::to_string(flushes_[epoch - 1]) +
         ")";
}

// Lists the states in order, each disk once: a state is known by its epoch and where each byte
// it lays over the epoch's base comes from, the marks left out. One that lays the whole epoch is
// the next epoch's base, and is known as that.
class RunStates::Lister {
 public:
  Lister(const RunStates& run, const StateOptions& options) : run_(run), options_(options) {
    for (std::size_t epoch = run.firstEpoch_; epoch <= run.flushCount(); ++epoch) {
      // An all-true mask gives the complete epoch, which offer compares against to spot states
      // that equal the next base.
      std::vector<bool> all(run.choosable(epoch).size(), true);
      whole_.push_back(piecesOf(run.subset(epoch, all)));
    }
  }

  std::vector<ListedState> list() {
    // Flush states go first because offer keeps the first id for a disk; a later subset that lays
    // a whole epoch is then dropped in favour of the flush id.
    for (std::size_t epoch = run_.firstEpoch_ + 1; epoch <= run_.flushCount(); ++epoch) {
      offer("flush:" + std::to_string(epoch), {epoch, {}}, "everything " + run_.baseText(epoch));
    }
    for (std::size_t epoch = run_.firstEpoch_; epoch <= run_.flushCount(); ++epoch) {
      listSubsets(epoch);
      listTorn(epoch);
    }
    // Moves the result out of the member, so a Lister is good for one call.
    return std::move(listed_);
  }

 private:
  void listSubsets(std::size_t epoch) {
    std::vector<std::size_t> writes = run_.choosable(epoch);
    std::string prefix = "subset:" + std::to_string(epoch) + ":";
    if (writes.size() <= options_.bound) {
      // Three writes give masks 0 to 7; an epoch with none still offers mask 0, its bare base.
      for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << writes.size()); ++mask) {
        std::vector<bool> picked(writes.size());
        for (std::size_t i = 0; i < writes.size(); ++i) picked[i] = (mask >> i & 1) != 0;
        offerSubset(prefix + hexOf(mask), epoch, picked, writes, "");
      }
      return;
    }
    offerSubset(prefix + "0", epoch, std::vector<bool>(writes.size()), writes, "");
    // The sample count includes the empty and whole subsets, so 5 samples draw numbers 0, 1 and 2.
    // Adding 2 on the left avoids an unsigned subtraction. Repeated draws are dropped by offer, so
    // fewer may be listed.
    for (unsigned sample = 0; sample + 2 < options_.samples; ++sample) {
      std::string mask = "r" + std::to_string(options_.seed) + "." + std::to_string(sample);
      offerSubset(
          prefix + mask, epoch, run_.maskFrom(epoch, mask), writes,
          " (sample " + std::to_string(sample) + " of seed " + std::to_string(options_.seed) + ")");
    }
    offerSubset(prefix + "all", epoch, std::vector<bool>(writes.size(), true), writes, "");
  }

  void offerSubset(const std::string& id, std::size_t epoch, const std::vector<bool>& picked,
                   const std::vector<std::size_t>& writes, const std::string& note) {
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      if (picked[i]) chosen.push_back(writes[i]);
    }
    // Entries are named only in epochs small enough to be listed in full; otherwise, or when
    // nothing is picked, a count stands in.
    std::string which = writes.size() <= options_.bound && !chosen.empty()
                            ? "entries " + joined(chosen) + " of "
                            : std::to_string(chosen.size()) + " of ";
    offer(id, run_.subset(epoch, picked),
          run_.baseText(epoch) + ", then " + which + "the epoch's " +
              std::to_string(writes.size()) + " writes" + note);
  }

  void listTorn(std::size_t epoch) {
    for (std::size_t entry : run_.choosable(epoch)) {
      const LogEntry& write = run_.log_.entries[entry];
      if (!write.writesData()) continue;
      // Rounds up, so that kept < units always leaves something off. A 1000-byte write torn at 512
      // has 2 units and gives one state of 512 bytes; a 512-byte write gives none. tornFrom
      // accepts the same range.
      std::uint64_t units = (write.length + options_.tear - 1) / options_.tear;
      for (std::uint64_t kept = 1; kept < units; ++kept) {
        std::string id = "torn:" + std::to_string(entry) + ":" + std::to_string(kept) + "x" +
                         std::to_string(options_.tear);
        std::uint64_t bytes = kept * options_.tear;
        offer(id, run_.torn(entry, bytes),
              run_.baseText(epoch) + ", the epoch's writes before entry " + std::to_string(entry) +
                  ", then its first " + std::to_string(bytes) + " of " +
                  std::to_string(write.length) + " bytes (for disk byte " +
                  std::to_string(write.diskOffset) + " on)");
      }
    }
  }

  std::vector<Piece> piecesOf(const State& state) const {
    std::vector<Applied> writes;
    // Without this filter, two states differing only in a mark would count as different disks.
    std::copy_if(state.inEpoch.begin(), state.inEpoch.end(), std::back_inserter(writes),
                 [&](const Applied& write) { return !run_.isMark(write.entry); });
    return replay(run_.log_, writes);
  }

  void offer(const std::string& id, const State& state, const std::string& description) {
    std::size_t epoch = state.epoch;
    std::vector<Piece> pieces = piecesOf(state);
    // Repeats because the next epoch may hold no writes besides marks: its whole is then empty
    // too, and the state moves on again. The last epoch is never skipped, having no successor.
    while (epoch < run_.flushCount() && pieces == whole_[epoch - run_.firstEpoch_]) {
      ++epoch;
      pieces.clear();
    }
    if (!seen_.emplace(epoch, std::move(pieces)).second) return;
    // The flag uses the epoch moved on to, not state.epoch, so laying all of the epoch before
    // endEpoch_ already counts as reaching it.
    listed_.push_back({id, epoch >= run_.endEpoch_, description});
  }

  // Both references must outlive the Lister; RunStates::list uses it as a temporary within one
  // call.
  const RunStates& run_;
  const StateOptions& options_;
  std::vector<std::vector<Piece>> whole_;  // of each epoch from the start mark's
  std::set<std::pair<std::size_t, std::vector<Piece>>> seen_;
  std::vector<ListedState> listed_;
};

std::vector<ListedState> RunStates::list(const StateOptions& options) const {
  if (options.bound > kWidestBound) {
    throw ToolError("--bound " + std::to_string(options.bound) + ": at most " +
                    std::to_string(kWidestBound) + " (2^bound subsets of an epoch)");
  }
  if (options.samples < 2) throw ToolError("--samples: at least 2, the empty and the whole");
  // Zero must be refused as well as odd sizes, since 0 is a multiple of any sector size and
  // listTorn divides by the tear.
  if (options.tear == 0 || options.tear % log_.sectorSize != 0) {
    throw ToolError("--tear " + std::to_string(options.tear) + ": a disk writes whole sectors; " +
                    "give a multiple of the log's " + std::to_string(log_.sectorSize));
  }
  return Lister(*this, options).list();
}

}  // namespace power_loss
