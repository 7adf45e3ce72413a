#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "power_loss/crash_states.h"
#include "power_loss/log_replay_cli.h"
#include "power_loss/test_log.h"
#include "power_loss/write_log.h"
#include "support/scratch_dir.h"

namespace power_loss {
namespace {

constexpr std::uint64_t kDiskSize = 128 * 512;
constexpr std::uint64_t kMarkSector = 120;  // past the "file system": the last 4 KiB

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

ToolRun logReplay(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  int status = logReplayMain(args, out, err);
  return {status, out.str(), err.str()};
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The run most tests replay, its entries numbered as the log has them:
//    0 setup write      1 flush 1       2 setup write    3 start mark     4 flush 2
//    5 write A          6 write B       7 write C over A                  8 flush 3
//    9 write T, 16 sectors              10 end mark      11 flush 4       12 write D, unflushed
TestLog theRun() {
  TestLog log;
  log.write(0, sectorsOf('s', 1));
  log.flush();
  log.write(1, sectorsOf('p', 1));
  log.mark(kMarkSector, kStartMark);
  log.flush();
  log.write(10, sectorsOf('A', 1));
  log.write(11, sectorsOf('B', 1));
  log.write(10, sectorsOf('C', 1));
  log.flush();
  log.write(20, sectorsOf('a', 16));
  log.mark(kMarkSector, kEndMark);
  log.flush();
  log.write(30, sectorsOf('D', 1));
  return log;
}

class LogReplay : public ::testing::Test {
 protected:
  std::string save(const std::string& name, const std::string& bytes) const {
    dir_.write(name, bytes);
    return (dir_ / name).string();
  }
  std::string saveLog(const TestLog& log) const { return save("run.log", log.bytes()); }

  // The disk `log_replay build` makes of state `id`, or a failure.
  std::string built(const std::string& log, const std::string& id,
                    std::uint64_t size = kDiskSize) const {
    std::string image = (dir_ / "state.img").string();
    ToolRun run = logReplay({"build", log, id, image, "--size", std::to_string(size)});
    EXPECT_EQ(run.status, 0) << id << ": " << run.err;
    return run.status == 0 ? dir_.read("state.img") : "";
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string read(const std::string& name) const { return dir_.read(name); }

 private:
  ScratchDir dir_;
};

// The file system's part of a disk: the marks lie past it.
std::string fileSystemOf(const std::string& disk) { return disk.substr(0, kMarkSector * 512); }

using LogReplayFormat = LogReplay;

// Where entries and their data lie, in both units a log is written with: sector and count are
// log sectors, a discard carries no data, a kernel mark's text stays in its header's sector.
TEST_F(LogReplayFormat, ReadsEntriesInLogSectors) {
  for (std::uint32_t sectorSize : {512u, 4096u}) {
    SCOPED_TRACE(sectorSize);
    TestLog log(sectorSize);
    log.write(3, sectorsOf('w', 2, sectorSize));
    log.flush();
    log.discard(5, 4);
    log.kernelMark("mkfs done");
    log.write(1, sectorsOf('v', 1, sectorSize), kFuaFlag | kMetadataFlag);
    File file = File::openForReading(save("units.log", log.bytes()));
    WriteLog parsed = readWriteLog(file);

    ASSERT_EQ(parsed.sectorSize, sectorSize);
    ASSERT_EQ(parsed.entries.size(), 5u);
    const std::vector<LogEntry>& e = parsed.entries;
    std::uint64_t s = sectorSize;
    EXPECT_EQ(e[0].diskOffset, 3 * s);
    EXPECT_EQ(e[0].length, 2 * s);
    EXPECT_EQ(e[0].dataOffset, 2 * s);
    EXPECT_TRUE(e[1].isFlush());
    EXPECT_FALSE(e[1].changesDisk());
    EXPECT_EQ(e[1].headerOffset, 4 * s);
    EXPECT_TRUE(e[2].isDiscard());
    EXPECT_EQ(e[2].length, 4 * s);
    EXPECT_FALSE(e[2].writesData());
    EXPECT_EQ(e[3].headerOffset, 6 * s) << "a discard has no data in the log";
    EXPECT_FALSE(e[3].changesDisk());
    EXPECT_EQ(e[4].headerOffset, 7 * s);
    EXPECT_EQ(e[4].diskOffset, s);
    EXPECT_EQ(parsed.uncountedBytes, 0u);

    std::string disk = log.disk(64 * s, {0, 2, 4});
    ToolRun verify = logReplay({"verify", file.path(), save("units.img", disk)});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  }
}

// What a log that is not whole or not one looks like; each is refused, naming the fault, with
// status 2, and nothing is guessed.
TEST_F(LogReplayFormat, RefusesALogItCannotTakeWhole) {
  TestLog log;
  log.write(2, sectorsOf('w', 2));
  log.flush();
  const std::string good = log.bytes();
  auto with = [&](std::size_t at, std::string bytes) {
    std::string changed = good;
    changed.replace(at, bytes.size(), bytes);
    return changed;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* said;
  };
  const Case cases[] = {
      {"another magic", with(0, "x"), "not a write log"},
      {"version 2", with(8, "\x02"), "version 2"},
      {"sector size 1000", with(24, std::string("\xe8\x03", 2)), "sector size 1000"},
      {"a count past the file", with(16, "\x09"), "counts 9 entries"},
      {"cut inside an entry's data", good.substr(0, 512 + 512 + 700), "cut short"},
      {"cut inside a header", good.substr(0, good.size() - 100), "cut short"},
      {"unknown flags", with(512 + 16, "\x20"), "unknown flags 0x20"},
      {"text after a write's header", with(512 + 40, "x"), "other than zeros"},
      {"data_len on a write", with(512 + 24, "\x05"), "only a mark has"},
      {"a header of zeros", with(512, std::string(32, '\0')), "not an entry"},
      {"a mark with sectors", with(512 + 16, "\x08"), "mark that writes sectors"},
      {"too short for a super block", "\x72\x68\x73", "too few"},
  };
  for (const Case& test : cases) {
    std::string file = save("bad.log", test.bytes);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"verify", file, save("any.img", std::string(kDiskSize, '\0'))},
          std::vector<std::string>{"states", file}}) {
      ToolRun run = logReplay(args);
      EXPECT_EQ(run.status, 2) << test.what << ": " << args[0];
      EXPECT_NE(run.err.find(test.said), std::string::npos) << test.what << ": " << run.err;
      EXPECT_EQ(run.out, "") << test.what;
    }
  }
}

// QEMU rewrites the super block at flushes only: what it logged after the last one is not
// counted. It is left out, and said; zeros after the log (a disk it was copied to) are not.
TEST_F(LogReplayFormat, LeavesOutAndNamesEntriesTheSuperBlockDoesNotCount) {
  TestLog log;
  log.write(0, sectorsOf('w', 1));
  log.flush();
  log.write(1, sectorsOf('u', 1));
  std::string image = save("counted.img", log.disk(kDiskSize, {0}));
  std::string uncounted = save("uncounted.log", log.bytes(2));
  ToolRun run = logReplay({"verify", uncounted, image});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.err.find("warning: " + uncounted + " holds 1024 bytes after the 2 entries"),
            std::string::npos)
      << run.err;

  TestLog counted;
  counted.write(0, sectorsOf('w', 1));
  counted.flush();
  ToolRun padded =
      logReplay({"verify", save("padded.log", counted.bytes() + std::string(8192, '\0')), image});
  EXPECT_EQ(padded.status, 0) << padded.out;
  EXPECT_EQ(padded.err, "");
}

using LogReplayVerify = LogReplay;

// verify passes the disk the log describes, and names the first byte where another differs:
// in a write, where nothing was written, where a discard left zeros.
TEST_F(LogReplayVerify, PassesTheDiskAndNamesTheFirstDifference) {
  TestLog log = theRun();
  log.discard(40, 2);
  std::string file = saveLog(log);
  const std::string disk = log.disk(kDiskSize, {0, 2, 3, 5, 6, 7, 9, 10, 12, 13});
  ToolRun same = logReplay({"verify", file, save("same.img", disk)});
  EXPECT_EQ(same.status, 0) << same.out << same.err;

  struct Case {
    std::uint64_t offset;
    const char* said;
  };
  const Case cases[] = {
      {20 * 512 + 4100, "a byte of entry 9 there"},
      {10 * 512, "a byte of entry 7 there"},
      {50 * 512, "a zero there"},
      {40 * 512 + 3, "a zero there"},
  };
  for (const Case& test : cases) {
    std::string changed = disk;
    changed[test.offset] = static_cast<char>(changed[test.offset] ^ 0x40);
    changed[test.offset + 1] = static_cast<char>(changed[test.offset + 1] ^ 0x40);
    ToolRun run = logReplay({"verify", file, save("changed.img", changed)});
    EXPECT_EQ(run.status, 1) << test.offset;
    EXPECT_NE(run.out.find("differs from the replay at byte " + std::to_string(test.offset) +
                           ": the replay has " + test.said),
              std::string::npos)
        << run.out;
  }
}

TEST_F(LogReplayVerify, RefusesADiskTooSmallForTheLog) {
  TestLog log = theRun();
  ToolRun run = logReplay({"verify", saveLog(log), save("small.img", std::string(30 * 512, '\0'))});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("entry 3 writes bytes 61440 to 65536, past the end of a 15360-byte disk"),
            std::string::npos)
      << run.err;
}

using LogReplayStates = LogReplay;

// The states of the run, each disk once, the flush states first; after-end from the flush
// before the end mark (flush 3) on.
TEST_F(LogReplayStates, ListsEachDiskOfTheRunOnce) {
  ToolRun run = logReplay({"states", saveLog(theRun())});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> ids;  // each with its after-end
  for (const std::string& line : linesOf(run.out)) {
    ids.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"flush:2 0", "flush:3 1", "flush:4 1", "subset:2:1 0",
                                           "subset:2:2 0", "subset:2:3 0", "subset:2:4 0",
                                           "torn:9:1x4096 1", "subset:4:1 1"}))
      << run.out;
  EXPECT_NE(run.out.find("subset:2:3 0 up to flush 2 (entry 4), then entries 5,6 of the "
                         "epoch's 3 writes\n"),
            std::string::npos)
      << run.out;
}

// Every state the ids can name gives the disk the log says, and those listed are every such
// disk once: the ones left out equal one listed (the marks aside).
TEST_F(LogReplayStates, BuildsEachStateAndListsEveryDistinctOne) {
  TestLog log = theRun();
  std::string file = saveLog(log);
  const std::vector<std::size_t> toFlush2 = {0, 2, 3};
  const std::vector<std::size_t> toFlush3 = {0, 2, 3, 5, 6, 7};
  const std::vector<std::size_t> toFlush4 = {0, 2, 3, 5, 6, 7, 9, 10};
  auto plus = [](std::vector<std::size_t> base, std::vector<std::size_t> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  const std::map<std::string, std::string> expected = {
      {"flush:2", log.disk(kDiskSize, toFlush2)},
      {"flush:3", log.disk(kDiskSize, toFlush3)},
      {"flush:4", log.disk(kDiskSize, toFlush4)},
      {"subset:1:0", log.disk(kDiskSize, toFlush2)},
      {"subset:2:0", log.disk(kDiskSize, toFlush2)},
      {"subset:2:1", log.disk(kDiskSize, plus(toFlush2, {5}))},
      {"subset:2:2", log.disk(kDiskSize, plus(toFlush2, {6}))},
      {"subset:2:3", log.disk(kDiskSize, plus(toFlush2, {5, 6}))},
      {"subset:2:4", log.disk(kDiskSize, plus(toFlush2, {7}))},
      {"subset:2:5", log.disk(kDiskSize, plus(toFlush2, {5, 7}))},
      {"subset:2:6", log.disk(kDiskSize, plus(toFlush2, {6, 7}))},
      {"subset:2:7", log.disk(kDiskSize, plus(toFlush2, {5, 6, 7}))},
      {"subset:3:0", log.disk(kDiskSize, plus(toFlush3, {10}))},
      {"subset:3:1", log.disk(kDiskSize, toFlush4)},
      {"subset:4:0", log.disk(kDiskSize, toFlush4)},
      {"subset:4:1", log.disk(kDiskSize, plus(toFlush4, {12}))},
      {"subset:4:all", log.disk(kDiskSize, plus(toFlush4, {12}))},
      {"torn:9:1x4096", log.disk(kDiskSize, toFlush3, 9, 4096)},
      {"torn:9:3x512", log.disk(kDiskSize, toFlush3, 9, 1536)},
  };
  std::set<std::string> every;
  for (const auto& [id, disk] : expected) {
    EXPECT_EQ(built(file, id), disk) << id;
    if (id != "torn:9:3x512") every.insert(fileSystemOf(disk));
  }
  std::set<std::string> listed;
  for (const std::string& line : linesOf(logReplay({"states", file}).out)) {
    std::string id = line.substr(0, line.find(' '));
    EXPECT_TRUE(listed.insert(fileSystemOf(built(file, id))).second) << id << " listed twice";
  }
  EXPECT_EQ(listed, every);
}

// A write torn at every tear unit but the last, each cut where it says.
TEST_F(LogReplayStates, TearsAMultiBlockWriteAtEveryUnit) {
  TestLog log = theRun();
  std::string file = saveLog(log);
  ToolRun run = logReplay({"states", file, "--tear", "512"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> torn;
  for (const std::string& line : linesOf(run.out)) {
    if (line.starts_with("torn:")) torn.push_back(line.substr(0, line.find(' ')));
  }
  ASSERT_EQ(torn.size(), 15u) << run.out;
  for (std::size_t units = 1; units <= 15; ++units) {
    std::string id = "torn:9:" + std::to_string(units) + "x512";
    EXPECT_EQ(torn[units - 1], id);
    EXPECT_EQ(built(file, id), log.disk(kDiskSize, {0, 2, 3, 5, 6, 7}, 9, units * 512)) << id;
  }
  ToolRun partSector = logReplay({"states", file, "--tear", "1000"});
  EXPECT_EQ(partSector.status, 2);
  EXPECT_NE(partSector.err.find("multiple of the log's 512"), std::string::npos);
}

// An epoch wider than --bound: the samples are the same for the same seed, each one of the
// epoch's subsets laid whole, and another seed draws others.
TEST_F(LogReplayStates, SamplesAWideEpochTheSameWayEachTime) {
  TestLog log;
  log.mark(kMarkSector, kStartMark);
  log.flush();
  for (std::uint64_t sector = 0; sector < 12; ++sector) {
    log.write(sector * 2, sectorsOf(static_cast<char>('a' + sector), 1));
  }
  log.mark(kMarkSector, kEndMark);
  log.flush();
  std::string file = saveLog(log);
  auto sampled = [&](const std::string& seed) {
    ToolRun run = logReplay({"states", file, "--samples", "10", "--seed", seed});
    EXPECT_EQ(run.status, 0) << run.err;
    std::set<std::string> disks;
    for (const std::string& line : linesOf(run.out)) {
      std::string id = line.substr(0, line.find(' '));
      if (!id.starts_with("subset:1:")) continue;
      EXPECT_TRUE(id.starts_with("subset:1:r" + seed + ".")) << id;
      std::string disk = built(file, id);
      std::vector<std::size_t> picked = {0};
      for (std::size_t write = 2; write < 14; ++write) {
        std::uint64_t at = (write - 2) * 2 * 512;
        if (disk[at] != '\0') picked.push_back(write);
      }
      EXPECT_EQ(fileSystemOf(disk), fileSystemOf(log.disk(kDiskSize, picked))) << id;
      disks.insert(disk);
    }
    EXPECT_EQ(disks.size(), 8u) << "10 samples, less the empty and the whole (flushes 1, 2)";
    return std::make_pair(run.out, disks);
  };
  auto first = sampled("1");
  EXPECT_EQ(sampled("1"), first);
  EXPECT_NE(sampled("2").second, first.second);
}

// A flush that carries data flushes first: its data is the next epoch's. A discard leaves zeros.
TEST_F(LogReplayStates, TakesAFlushWithDataAsAFlushThenAWrite) {
  TestLog log;
  log.write(0, sectorsOf('x', 1));
  log.flush();
  log.mark(kMarkSector, kStartMark);
  log.flush();
  log.discard(0, 1);
  std::size_t flushWithData = log.write(1, sectorsOf('y', 1), kFlushFlag);
  log.mark(kMarkSector, kEndMark);
  log.flush();
  std::string file = saveLog(log);
  ToolRun run = logReplay({"states", file});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = linesOf(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_TRUE(lines[0].starts_with("flush:2 0 ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("flush:3 1 ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("flush:4 1 ")) << lines[2];
  EXPECT_EQ(built(file, "flush:2"), log.disk(kDiskSize, {0, 2}));
  EXPECT_EQ(built(file, "flush:3"), log.disk(kDiskSize, {0, 2, 4}));
  EXPECT_EQ(built(file, "flush:4"), log.disk(kDiskSize, {0, 2, 4, flushWithData, 6}));
}

// Without both marks, the start first, there is no window to list states of.
TEST_F(LogReplayStates, RefusesALogWithoutItsMarks) {
  struct Case {
    const char* what;
    std::vector<std::string_view> marks;
    const char* said;
  };
  const Case cases[] = {
      {"no marks", {}, "no write whose data begins \"tollvane-mark:start\\n\""},
      {"no end mark", {kStartMark}, "no write whose data begins \"tollvane-mark:end\\n\""},
      {"two start marks", {kStartMark, kStartMark, kEndMark}, "two start marks: entries 1 and 3"},
      {"the end first", {kEndMark, kStartMark}, "the end mark (entry 1) comes before"},
  };
  for (const Case& test : cases) {
    TestLog log;
    log.write(0, sectorsOf('w', 1));
    for (std::string_view mark : test.marks) {
      log.mark(kMarkSector, mark);
      log.flush();
    }
    std::string file = saveLog(log);
    ToolRun run = logReplay({"states", file});
    EXPECT_EQ(run.status, 2) << test.what;
    EXPECT_NE(run.err.find(test.said), std::string::npos) << test.what << ": " << run.err;
  }
}

using LogReplayBuild = LogReplay;

// A state's disk is written on zeros, of the size asked, over whatever the file held, and only
// its pieces take space.
TEST_F(LogReplayBuild, WritesASparseDiskOverWhatWasThere) {
  std::string file = saveLog(theRun());
  std::string image = save("state.img", std::string(200000, 'z'));
  std::uint64_t size = std::uint64_t{256} << 20;
  ToolRun run = logReplay({"build", file, "flush:4", image, "--size", std::to_string(size)});
  ASSERT_EQ(run.status, 0) << run.err;
  struct stat status {};
  ASSERT_EQ(::stat(image.c_str(), &status), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(status.st_size), size);
  EXPECT_LT(status.st_blocks * 512, 1 << 20);
  std::ifstream in(image, std::ios::binary);
  std::string start(kDiskSize, '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  EXPECT_EQ(start, theRun().disk(kDiskSize, {0, 2, 3, 5, 6, 7, 9, 10}));
}

// Ids that name no state of the log, and a command line it does not take.
TEST_F(LogReplayBuild, RefusesWhatNamesNoState) {
  std::string file = saveLog(theRun());
  std::string image = path("state.img");
  const std::vector<std::vector<std::string>> cases = {
      {"build", file, "flush:1", image, "--size", "65536"},
      {"build", file, "flush:5", image, "--size", "65536"},
      {"build", file, "subset:0:0", image, "--size", "65536"},
      {"build", file, "subset:2:8", image, "--size", "65536"},
      {"build", file, "subset:2:x", image, "--size", "65536"},
      {"build", file, "torn:5:1x512", image, "--size", "65536"},
      {"build", file, "torn:9:2x4096", image, "--size", "65536"},
      {"build", file, "torn:9:1x1000", image, "--size", "65536"},
      {"build", file, "torn:10:1x512", image, "--size", "65536"},
      {"build", file, "flush", image, "--size", "65536"},
      {"build", file, "flush:2", image, "--size", "4096"},
      {"build", file, "flush:2", image},
      {"build", file, "flush:2", image, "--size", "64k"},
      {"states", file, "--bound", "21"},
      {"states", file, "--samples", "1"},
      {"states", file, "--depth", "1"},
      {"replay", file},
      {},
  };
  for (const std::vector<std::string>& args : cases) {
    std::string line;
    for (const std::string& arg : args) line += arg + " ";
    ToolRun run = logReplay(args);
    EXPECT_EQ(run.status, 2) << line;
    EXPECT_TRUE(run.err.starts_with("log_replay: ")) << line;
    EXPECT_FALSE(std::filesystem::exists(image)) << line;
  }
}

// The log QEMU itself writes, through blklogwrites under its own qemu-io: writes, zeros
// written, a discard and flushes, in both log sector sizes, replay to the disk QEMU wrote; the
// state after its last flush is that disk too.
TEST_F(LogReplay, ReplaysWhatQemuLogged) {
  if (std::system("command -v qemu-system-x86_64 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "qemu-system-x86_64 is not installed";
  }
  save("start.blk", std::string(kStartMark) + std::string(4096 - kStartMark.size(), '\0'));
  save("end.blk", std::string(kEndMark) + std::string(4096 - kEndMark.size(), '\0'));
  for (const char* sectorSize : {"512", "4096"}) {
    SCOPED_TRACE(sectorSize);
    std::string disk = save("qemu.img", std::string(kDiskSize, '\0'));
    std::string log = save("qemu.log", "");
    std::string commands;
    for (std::string command :
         {"write -s " + path("start.blk") + " 61440 4096", std::string("flush"),
          std::string("write -P 0xab 4096 8192"), std::string("write -z 8192 4096"),
          std::string("flush"), std::string("discard 0 4096"), std::string("write -P 0x11 0 512"),
          "write -s " + path("end.blk") + " 61440 4096", std::string("flush")}) {
      commands += "qemu-io blw \"" + command + "\"\n";
    }
    save("commands", commands + "quit\n");
    std::string drive =
        "if=none,id=blw,driver=blklogwrites,discard=unmap,file.driver=file,"
        "file.filename=" +
        disk + ",log.driver=file,log.filename=" + log + ",log-sector-size=" + sectorSize;
    std::string qemu =
        "qemu-system-x86_64 -machine none -nodefaults -display none -monitor stdio"
        " -drive " +
        drive + " < " + path("commands") + " > " + path("qemu.out") + " 2>&1";
    ASSERT_EQ(std::system(qemu.c_str()), 0) << read("qemu.out");
    std::string wrote = read("qemu.img");
    ASSERT_EQ(wrote.substr(0, 513), std::string(512, '\x11') + '\0') << read("qemu.out");
    ASSERT_EQ(wrote.substr(4095, 4098), '\0' + std::string(4096, '\xab') + '\0');
    File file = File::openForReading(log);
    WriteLog parsed = readWriteLog(file);
    EXPECT_EQ(parsed.sectorSize, std::stoul(sectorSize));
    EXPECT_TRUE(std::any_of(parsed.entries.begin(), parsed.entries.end(),
                            [](const LogEntry& entry) { return entry.isDiscard(); }));

    ToolRun verify = logReplay({"verify", log, disk});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    ToolRun states = logReplay({"states", log});
    ASSERT_EQ(states.status, 0) << states.err;
    EXPECT_NE(states.out.find("flush:3 1 "), std::string::npos) << states.out;
    EXPECT_EQ(built(log, "flush:3"), wrote) << states.out;
  }
}

}  // namespace
}  // namespace power_loss
