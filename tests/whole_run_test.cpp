// A run as a whole, in the world it meets: other runs in the same folder, a neighbour who may
// write there, a run as root, files far larger than the memory a run may have.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/config_text.h"
#include "support/golden.h"
#include "support/program.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kTypical = fs::path(TOLLVANE_GOLDEN) / "typical";

class WholeRun : public testing::Test {
 protected:
  void SetUp() override { dir.write("TOLVANE.CFG", oldConfig); }

  void expectNothingChanged() const {
    EXPECT_EQ(dir.read("TOLVANE.CFG"), oldConfig);
    for (const char* name : {"access.lst", "TOLVANE.OLD", "NEWCFG.$$$", "ACCESS.$$$"}) {
      EXPECT_FALSE(dir.has(name)) << name;
    }
  }

  void expectCompleteUpgrade() const {
    EXPECT_EQ(dir.read("TOLVANE.CFG"), newConfig);
    EXPECT_EQ(dir.read("access.lst"), newList);
    EXPECT_EQ(dir.read("TOLVANE.OLD"), oldConfig);
    EXPECT_FALSE(dir.has("NEWCFG.$$$") || dir.has("ACCESS.$$$"));
  }

  static void expectError(const RunResult& run, std::string_view says) {
    EXPECT_EQ(run.status, 2);
    std::size_t prompt = run.out.rfind("(Y/N)");  // none in a dry run
    EXPECT_NE(run.out.find(says), std::string::npos)
        << run.out.substr(prompt == std::string::npos ? 0 : prompt);
    EXPECT_EQ(run.out.find("Upgrade complete!"), std::string::npos);
  }

  const std::string oldConfig = readFile(kTypical / "TOLVANE.CFG");
  const std::string newConfig = expectedConfig(kTypical);
  const std::string newList = readFile(kTypical / "expected" / "access.lst");
  ScratchDir dir;
};

// The program started in `dir` with "y" waiting on its standard input, not waited for.
pid_t startUpgrade(const fs::path& dir, const fs::path& input) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&files, dir.c_str());
  std::vector<std::string> command = programCommand();
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  int error = ::posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (error != 0) throw std::runtime_error("cannot start the program");
  return child;
}

ino_t inodeOf(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Another run's hold on a folder, for as long as this lives: the lock a run takes. POSIX: the
// folder's flock, taken here. Windows: the lock file, held open without sharing by a Windows
// program of the tests' that locks the folder as a run does.
class AnotherRun {
 public:
  explicit AnotherRun(const fs::path& dir) {
    if (!testingWindowsBuild()) {
      held_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
      if (held_ < 0 || ::flock(held_, LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("no lock");
      return;
    }
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, in[0], 0);
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&files, fd);
    posix_spawn_file_actions_addchdir_np(&files, dir.c_str());
    std::vector<std::string> command = windowsFolderHolder();
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    int error = ::posix_spawn(&holder_, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    ::close(in[0]);
    ::close(out[1]);
    held_ = in[1];
    char said[5] = {};
    bool holds = error == 0 && ::read(out[0], said, 4) == 4 && std::string_view(said) == "held";
    ::close(out[0]);
    if (!holds) throw std::runtime_error("the folder holder did not take the folder");
  }
  ~AnotherRun() {
    ::close(held_);
    if (holder_ > 0) ::waitpid(holder_, nullptr, 0);
  }
  AnotherRun(const AnotherRun&) = delete;
  AnotherRun& operator=(const AnotherRun&) = delete;

 private:
  int held_ = -1;  // POSIX: the locked folder; Windows: the holder's standard input
  pid_t holder_ = -1;
};

TEST_F(WholeRun, ASecondRunInTheFolderIsRefusedAtOnce) {
  std::optional<AnotherRun> held(dir.path());
  dir.write("NEWCFG.$$$", "the running upgrade's half-written file");
  RunResult run = runUpgradeIn(dir.path());
  held.reset();
  expectError(run, "- Another upgrade is running in this folder.");
  EXPECT_NE(run.out.find("Nothing has been changed."), std::string::npos);
  EXPECT_EQ(dir.read("NEWCFG.$$$"), "the running upgrade's half-written file")
      << "another run's temporary file is left to it";
  fs::remove(dir / "NEWCFG.$$$");
  expectNothingChanged();
}

TEST_F(WholeRun, AnUndoWhileAnotherCopyRunsIsRefusedAtOnce) {
  ASSERT_EQ(runUpgradeIn(dir.path()).status, 0);
  std::optional<AnotherRun> held(dir.path());
  RunResult run = runProgram(dir.path(), programCommand({"--undo"}), "y\n");
  held.reset();
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("- Another copy of tollvane-upgrade is running in this folder."),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Nothing has been changed."), std::string::npos);
  expectCompleteUpgrade();
}

// Two runs started together, both killed the moment TOLVANE.CFG changes: the folder holds the
// old file or the complete set, and a plain rerun finishes the job either way.
TEST_F(WholeRun, ConcurrentRunsInterruptedLeaveAFolderARerunFinishes) {
  constexpr int kTrials = 30;
  fs::path input = dir.path().parent_path() / (dir.path().filename().string() + ".answer");
  writeFile(input, "y\n");
  int interruptedAfterTheChange = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
    dir.write("TOLVANE.CFG", oldConfig);
    ino_t before = inodeOf(dir / "TOLVANE.CFG");
    pid_t runs[] = {startUpgrade(dir.path(), input), startUpgrade(dir.path(), input)};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int ended = 0;
    while (ended < 2 && std::chrono::steady_clock::now() < deadline) {
      if (inodeOf(dir / "TOLVANE.CFG") != before) {
        for (pid_t run : runs) ::kill(run, SIGKILL);
        ++interruptedAfterTheChange;
        break;
      }
      ended = 0;
      for (pid_t run : runs) ended += ::waitpid(run, nullptr, WNOHANG) == run ? 1 : 0;
    }
    for (pid_t run : runs) {
      ::kill(run, SIGKILL);
      ::waitpid(run, nullptr, 0);
    }
    std::string config = dir.read("TOLVANE.CFG");
    ASSERT_TRUE(config == oldConfig || config == newConfig) << "a torn configuration";
    if (config == newConfig) {
      // Killed between swapping the new file in and removing what came out: the old file is
      // left under NEWCFG.$$$ too, and a rerun, refused as already upgraded, removes it.
      if (dir.has("NEWCFG.$$$")) {
        EXPECT_EQ(dir.read("NEWCFG.$$$"), oldConfig);
        EXPECT_EQ(runUpgradeIn(dir.path()).status, 2);
      }
      expectCompleteUpgrade();
    } else {
      EXPECT_EQ(runUpgradeIn(dir.path()).status, 0);
      expectCompleteUpgrade();
    }
  }
  fs::remove(input);
  std::cout << kTrials << " trials, " << interruptedAfterTheChange
            << " killed as TOLVANE.CFG changed\n";
}

// A neighbour swaps a FIFO in and out under the configuration's name while runs go on: a run
// may refuse, or upgrade the real file, but never waits on the FIFO.
TEST_F(WholeRun, AFifoSwappedInDuringTheRunNeverHangsIt) {
  SKIP_FOR_WINDOWS_BUILD("no FIFOs on Windows");
  constexpr int kRuns = 30;
  std::atomic<bool> stop = false;
  std::thread neighbour([&] {
    for (int i = 0; !stop; ++i) {
      fs::path next = dir / ("swap" + std::to_string(i % 2));
      if (i % 2 == 0) {
        writeFile(next, oldConfig);
      } else {
        ::mkfifo(next.c_str(), 0666);
      }
      ::rename(next.c_str(), (dir / "TOLVANE.CFG").c_str());
    }
  });
  std::vector<std::string> command = {"timeout", "-s", "KILL", "10"};
  for (std::string& word : programCommand()) command.push_back(word);
  int completed = 0;
  for (int i = 0; i < kRuns; ++i) {
    RunResult run = runProgram(dir.path(), command, "y\n");
    EXPECT_TRUE(run.status == 0 || run.status == 2) << "status " << run.status;
    completed += run.status == 0 ? 1 : 0;
    fs::remove(dir / "TOLVANE.OLD");  // so that each run has an old file to read again
  }
  stop = true;
  neighbour.join();
  std::cout << completed << " of " << kRuns << " runs upgraded the real file\n";
}

struct OwnershipCase {
  const char* name;
  mode_t configMode;
  bool listExists;
  uid_t listOwner;
  mode_t listMode;
  mode_t newConfigMode;  // what the new TOLVANE.CFG must have
  uid_t newListOwner;
  mode_t newListMode;
};

constexpr uid_t kDoor = 1234;       // the door's own user, who owns the old files
constexpr uid_t kNeighbour = 4321;  // someone else who may write in the folder

const OwnershipCase kOwnershipCases[] = {
    {"a plain file", 0640, false, 0, 0, 0640, kDoor, 0640},
    {"setuid, setgid and sticky bits are dropped", 07755, false, 0, 0, 0755, kDoor, 0755},
    {"the door's own list keeps its bits", 0600, true, kDoor, 0664, 0600, kDoor, 0664},
    {"but never its setuid bit", 0644, true, kDoor, 04666, 0644, kDoor, 0666},
    {"a list a neighbour planted goes to the door", 0600, true, kNeighbour, 0666, 0600, kDoor,
     0600},
};

// As root, in the door user's folder: every new file goes to the door's user, never to root,
// and no new file gets a bit that could run it as someone else.
TEST_F(WholeRun, AsRootTheFilesKeepTheirOwnersAndOnlyPermissionBits) {
  SKIP_FOR_WINDOWS_BUILD("no owners or permission bits on Windows");
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as CI has";
  for (const OwnershipCase& c : kOwnershipCases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
    dir.write("TOLVANE.CFG", oldConfig);
    ASSERT_EQ(::chown((dir / "TOLVANE.CFG").c_str(), kDoor, kDoor), 0);
    ASSERT_EQ(::chmod((dir / "TOLVANE.CFG").c_str(), c.configMode), 0);
    if (c.listExists) {
      dir.write("access.lst", "the neighbour's list\r\n");
      ASSERT_EQ(::chown((dir / "access.lst").c_str(), c.listOwner, c.listOwner), 0);
      ASSERT_EQ(::chmod((dir / "access.lst").c_str(), c.listMode), 0);
    }
    ASSERT_EQ(runUpgradeIn(dir.path()).status, 0);
    struct stat config, list, old;
    ASSERT_EQ(::stat((dir / "TOLVANE.CFG").c_str(), &config), 0);
    ASSERT_EQ(::stat((dir / "access.lst").c_str(), &list), 0);
    ASSERT_EQ(::stat((dir / "TOLVANE.OLD").c_str(), &old), 0);
    EXPECT_EQ(config.st_uid, kDoor);
    EXPECT_EQ(config.st_gid, kDoor);
    EXPECT_EQ(config.st_mode & 07777, c.newConfigMode);
    EXPECT_EQ(list.st_uid, c.newListOwner);
    EXPECT_EQ(list.st_gid, c.newListOwner);
    EXPECT_EQ(list.st_mode & 07777, c.newListMode);
    EXPECT_EQ(old.st_uid, kDoor) << "the old file is kept as it was";
    EXPECT_EQ(old.st_mode & 07777, c.configMode);
  }
}

// A run that may not give a file away keeps the group where it is a member of it; where it is
// not, the group gets no more than others had.
TEST_F(WholeRun, AnUnprivilegedRunKeepsTheGroupItCan) {
  SKIP_FOR_WINDOWS_BUILD("no owners or groups on Windows");
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to set up the users";
  const struct {
    const char* groups;
    gid_t group;
    mode_t mode;
  } kCases[] = {{"--groups=1234", kDoor, 0664}, {"--clear-groups", 65534, 0644}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.groups);
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
    dir.write("TOLVANE.CFG", oldConfig);
    ASSERT_EQ(::chown((dir / "TOLVANE.CFG").c_str(), kDoor, kDoor), 0);
    ASSERT_EQ(::chmod((dir / "TOLVANE.CFG").c_str(), 0664), 0);
    fs::permissions(dir.path(), fs::perms::all);
    std::vector<std::string> command = {"setpriv", "--reuid=65534", "--regid=65534", c.groups};
    for (std::string& word : programCommand()) command.push_back(std::move(word));
    ASSERT_EQ(runProgram(dir.path(), command, "y\n").status, 0);
    for (const char* name : {"TOLVANE.CFG", "access.lst"}) {
      struct stat st;
      ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 65534u) << name;
      EXPECT_EQ(st.st_gid, c.group) << name;
      EXPECT_EQ(st.st_mode & 07777, c.mode) << name;
    }
  }
}

// A run that may not give files away keeps them, with no more bits than the old file had.
TEST_F(WholeRun, AnUnprivilegedRunKeepsTheNewFilesItsOwn) {
  SKIP_FOR_WINDOWS_BUILD("no owners or permission bits on Windows");
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(dir / "TOLVANE.CFG", fs::perms::owner_read | fs::perms::owner_write |
                                           fs::perms::group_read | fs::perms::others_read);
  ASSERT_EQ(runUpgradeIn(dir.path(), /*asNobody=*/true).status, 0);
  expectCompleteUpgrade();
  for (const char* name : {"TOLVANE.CFG", "access.lst"}) {
    struct stat st;
    ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
    if (::geteuid() == 0) {
      EXPECT_NE(st.st_uid, 0u) << name << " belongs to the run's own user";
    }
    EXPECT_EQ(st.st_mode & 07777, 0644u) << name;
  }
}

// Everything that can fail for want of a right is taken before the first change: a folder that
// can be written but not read fails at once, not after TOLVANE.CFG was replaced.
TEST_F(WholeRun, AFolderThatCannotBeReadFailsBeforeAnyChange) {
  SKIP_FOR_WINDOWS_BUILD(
      "a folder's rights for another user: Wine runs only as its prefix's owner");
  fs::permissions(dir / "TOLVANE.CFG", fs::perms::all);
  fs::permissions(dir.path(),
                  fs::perms::owner_all | fs::perms::others_write | fs::perms::others_exec);
  RunResult run = runUpgradeIn(dir.path(), /*asNobody=*/true);
  fs::permissions(dir.path(), fs::perms::all);
  expectError(run, "- This folder could not be opened: Permission denied.");
  EXPECT_NE(run.out.find("Nothing has been changed."), std::string::npos);
  expectNothingChanged();
}

// In a sticky folder (as /tmp is) only a file's owner may rename it or rename over it: a run of
// another user is refused before any change, by the dry run too, rather than fail half-way and
// leave what it may not remove.
TEST_F(WholeRun, AnotherUsersFileInAStickyFolderIsRefusedBeforeAnyChange) {
  SKIP_FOR_WINDOWS_BUILD("no sticky folders on Windows");
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
  const struct {
    const char* foreign;  // the file root owns; the rest are nobody's
    const char* words;
  } kCases[] = {
      {"TOLVANE.CFG", "- TOLVANE.CFG cannot be replaced: only its owner may, in this folder."},
      {"access.lst", "- access.lst cannot be replaced: only its owner may, in this folder."},
  };
  constexpr uid_t kNobody = 65534;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.foreign);
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
    dir.write("TOLVANE.CFG", oldConfig);
    dir.write("access.lst", "the list before\r\n");
    for (const char* name : {"TOLVANE.CFG", "access.lst"}) {
      uid_t owner = std::string_view(name) == c.foreign ? 0 : kNobody;
      ASSERT_EQ(::chown((dir / name).c_str(), owner, owner), 0);
      ASSERT_EQ(::chmod((dir / name).c_str(), 0666), 0);
    }
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    for (bool dryRun : {true, false}) {
      SCOPED_TRACE(dryRun ? "dry run" : "run");
      std::vector<std::string> command = programCommand();
      if (dryRun) command.emplace_back("-n");
      RunResult run = runProgram(dir.path(), command, dryRun ? "" : "y\n", /*asNobody=*/true);
      expectError(run, std::string(c.words) + "\n        TOLVANE.CFG has not been changed.");
      EXPECT_EQ(dir.read("TOLVANE.CFG"), oldConfig);
      EXPECT_EQ(dir.read("access.lst"), "the list before\r\n");
      for (const auto& entry : fs::directory_iterator(dir.path())) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "TOLVANE.CFG" || name == "access.lst") << name << " is left";
      }
    }
  }
  // A leftover temporary of another user's stops a run at its stage: the dry run says so too.
  dir.write("NEWCFG.$$$", "left by another user's run\r\n");
  for (const char* name : {"TOLVANE.CFG", "access.lst"}) {
    ASSERT_EQ(::chown((dir / name).c_str(), kNobody, kNobody), 0);
  }
  expectError(runProgram(dir.path(), programCommand({"-n"}), "", /*asNobody=*/true),
              "- NEWCFG.$$$ cannot be replaced: only its owner may, in this folder.");
  RunResult run = runProgram(dir.path(), programCommand(), "y\n", /*asNobody=*/true);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(dir.read("TOLVANE.CFG"), oldConfig);
  EXPECT_EQ(dir.read("NEWCFG.$$$"), "left by another user's run\r\n");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
}

TEST_F(WholeRun, NamesInTwoLetterCasesAreRefusedBeforeAnyChange) {
  dir.write("tolvane.cfg", "another configuration\r\n");
  expectError(runUpgradeIn(dir.path()),
              "- This folder holds TOLVANE.CFG and tolvane.cfg: keep only one.");
  EXPECT_EQ(dir.read("tolvane.cfg"), "another configuration\r\n");
  fs::remove(dir / "tolvane.cfg");
  expectNothingChanged();

  dir.write("access.lst", "one\r\n");
  dir.write("ACCESS.LST", "two\r\n");
  expectError(runUpgradeIn(dir.path()), "ACCESS.LST and access.lst");
  EXPECT_EQ(dir.read("access.lst"), "one\r\n");
  EXPECT_EQ(dir.read("ACCESS.LST"), "two\r\n");
}

// Only the lines up to the marker are read: a file of 20 GiB whose marker comes early takes no
// more time or memory than a small one, and the old file is kept without a copy.
TEST_F(WholeRun, AHugeSparseFileWithAnEarlyMarkerIsReadToItsMarkerOnly) {
  constexpr off_t kSize = 20LL * 1024 * 1024 * 1024;
  std::string config = configText({"GOLD,1,2,3,Y,N,Gold"});
  dir.write("TOLVANE.CFG", config);
  ASSERT_EQ(::truncate((dir / "TOLVANE.CFG").c_str(), kSize), 0);
  auto start = std::chrono::steady_clock::now();
  long peakKiB = 0;
  RunResult run = runUpgradeMeasuringMemory(dir.path(), peakKiB);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(run.status, 0) << run.out.substr(run.out.rfind("(Y/N)"));
  EXPECT_LT(took, std::chrono::seconds(10));
  // Wine's own memory, about 16 MiB before the program has any, an emulator's, or the
  // sanitizers' shadow memory, would count.
  if (!testingSanitizedBuild() && !testingWindowsBuild() && !testingEmulatedBuild()) {
    EXPECT_LT(peakKiB, 16 * 1024);
  }
  EXPECT_NE(dir.read("access.lst").find("GOLD:ALL\r\n"), std::string::npos);
  struct stat old;
  ASSERT_EQ(::stat((dir / "TOLVANE.OLD").c_str(), &old), 0);
  EXPECT_EQ(old.st_size, kSize);
  EXPECT_LT(old.st_blocks * 512, 1024 * 1024) << "still sparse: kept as a link, not copied";
}

// Out of memory is an error like any other: its screen, status 2, nothing half-written.
// A guard the system refuses at the start (the first signal action set, here) ends the run, a
// dry run too, with the system's reason on standard error, before anything is shown or changed.
TEST_F(WholeRun, AGuardTheSystemRefusesEndsTheRunWithItsReason) {
  SKIP_FOR_WINDOWS_BUILD("strace refuses the call");
  SKIP_FOR_EMULATED_BUILD("the first signal action strace sees is the emulator's own");
  if (testingSanitizedBuild())
    GTEST_SKIP() << "the sanitizers set signal actions of their own first";
  for (const char* argument : {"", "--dry-run"}) {
    SCOPED_TRACE(argument);
    std::vector<std::string> command = programUnderStrace(
        {"-e", "trace=rt_sigaction", "-e", "inject=rt_sigaction:error=EINVAL:when=1"});
    if (*argument != '\0') command.emplace_back(argument);
    RunResult run = runProgram(dir.path(), command, "y\n");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err, "tollvane-upgrade: Invalid argument\n");
    EXPECT_EQ(run.out, "");
    expectNothingChanged();
  }
}

TEST_F(WholeRun, RunningOutOfMemoryEndsWithTheErrorScreen) {
  SKIP_FOR_WINDOWS_BUILD("Wine itself needs more address space than the limit");
  SKIP_FOR_EMULATED_BUILD("the emulator's own address space counts in the limit");
  if (testingSanitizedBuild()) GTEST_SKIP() << "the sanitizers reserve more address space";
  dir.write("TOLVANE.CFG", configText({std::string(256 * 1024 * 1024, 'x')}));
  std::vector<std::string> command = {"sh", "-c", "ulimit -v 98304 && exec \"$0\""};
  command.push_back(programCommand()[0]);
  RunResult run = runProgram(dir.path(), command, "y\n");
  expectError(run, "out of memory");
  EXPECT_NE(run.out.find("Nothing has been changed."), std::string::npos);
  EXPECT_TRUE(run.out.ends_with("\n")) << "the transcript ends on a whole line";
  EXPECT_FALSE(dir.has("access.lst") || dir.has("TOLVANE.OLD") || dir.has("NEWCFG.$$$"));
}

}  // namespace

namespace {

// TOLVANE.CFG is a second name of the door's own file (`ln`, `cp -l`, a `cp -al` snapshot). The
// operator then does as the completion says and copies the new file over the door's with `cp`,
// which rewrites that file in place: TOLVANE.OLD must still hold the original.
TEST_F(WholeRun, AConfigLinkedFromTheDoorsFolderKeepsItsOriginalThroughTheOperatorsCopy) {
  ScratchDir door;
  door.write("TOLVANE.CFG", oldConfig);
  fs::remove(dir / "TOLVANE.CFG");
  fs::create_hard_link(door / "TOLVANE.CFG", dir / "TOLVANE.CFG");
  std::vector<std::string> dryRun = programCommand();
  dryRun.emplace_back("--dry-run");
  RunResult dry = runProgram(dir.path(), dryRun, "");
  EXPECT_NE(dry.out.find("TOLVANE.CFG has a name outside this folder too: TOLVANE.OLD would be a "
                         "copy."),
            std::string::npos)
      << dry.out;
  RunResult run = runUpgradeIn(dir.path());
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("TOLVANE.OLD is a copy of it."), std::string::npos) << run.out;
  expectCompleteUpgrade();
  fs::copy_file(dir / "TOLVANE.CFG", door / "TOLVANE.CFG", fs::copy_options::overwrite_existing);
  EXPECT_EQ(door.read("TOLVANE.CFG"), newConfig);
  EXPECT_EQ(dir.read("TOLVANE.OLD"), oldConfig);
}

}  // namespace
