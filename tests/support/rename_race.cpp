// An editor's save against the upgrade's last rename, natively, with no tracer to slow either:
// the upgrade runs in a fresh folder, and the moment TOLVANE.OLD appears there (seen with
// inotify) a save by rename follows, as most editors make one: the whole file written under a
// name of its own, then renamed over TOLVANE.CFG. After each run the save must be under
// TOLVANE.CFG or TOLVANE.OLD: kept, or upgraded. Any run that loses it is counted, and one that
// loses it fails the tool.
//
//   rename_race PROGRAM RUNS [FOLDER]
//
// Runs in a new folder under FOLDER (the temporary folder by default), on its file system: each
// run waits a little longer after TOLVANE.OLD appears, from none to 3 ms, most waits short, so
// that the save lands all over the last instants of the run. Prints one line of counts; exit 0 when
// no save is lost, 1 when one is, 2 when the race cannot be run.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/config_text.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLongestWaitMicroseconds = 3000;
constexpr int kWaitSteps = 31;

std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

[[noreturn]] void cannotRun(const char* what) {
  std::fprintf(stderr, "rename_race: %s: %s\n", what, std::strerror(errno));
  std::exit(2);
}

// Starts the upgrade in `folder`, its answer "y" on its standard input, its screen thrown away.
pid_t startUpgrade(const char* program, const fs::path& folder) {
  int answer[2];
  if (::pipe(answer) != 0) cannotRun("pipe");
  pid_t child = ::fork();
  if (child < 0) cannotRun("fork");
  if (child == 0) {
    ::dup2(answer[0], STDIN_FILENO);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(answer[0]);
    ::close(answer[1]);
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    ::execl(program, program, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(answer[0]);
  if (::write(answer[1], "y\n", 2) != 2) cannotRun("write");
  ::close(answer[1]);
  return child;
}

// Waits until `name` is created or moved into the folder `watch` watches; false if the run
// ends first (`child` gone), in which case its status is in `status`.
bool waitForName(int watch, const char* name, pid_t child, int& status) {
  alignas(inotify_event) char events[4096];
  for (;;) {
    ssize_t got = ::read(watch, events, sizeof events);
    if (got < 0 && errno == EAGAIN) {
      if (::waitpid(child, &status, WNOHANG) == child) return false;
      ::usleep(20);
      continue;
    }
    if (got <= 0) cannotRun("inotify read");
    for (char* at = events; at < events + got;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      if (event->len > 0 && std::strcmp(event->name, name) == 0) return true;
      at += sizeof(inotify_event) + event->len;
    }
  }
}

// A save as an editor makes it: written in full under a name of its own, renamed over the file.
void saveByRename(const fs::path& folder, const std::string& bytes) {
  writeFile(folder / "TOLVANE.SAV", bytes);
  if (::rename((folder / "TOLVANE.SAV").c_str(), (folder / "TOLVANE.CFG").c_str()) != 0) {
    cannotRun("rename");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: rename_race PROGRAM RUNS [FOLDER]\n");
    return 2;
  }
  const std::string absolute = fs::absolute(argv[1]).string();  // run from the new folder
  const char* program = absolute.c_str();
  int runs = std::atoi(argv[2]);
  fs::path base = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path();
  std::string pattern = (base / "rename_race.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) cannotRun("mkdtemp");
  const fs::path folder = pattern;

  const std::string old = configText({"GOLD,1500,30,0,Y,Y,Gold membership for a month"});
  const std::string saved = configText(
      {"GOLD,1500,30,0,Y,Y,Gold membership for a month", "silver,900,30,0,Y,N,Silver membership"});
  int completed = 0;
  int refused = 0;
  int saveBefore = 0;  // the save landed before TOLVANE.CFG changed: refused, or upgraded after
  int lost = 0;
  int lostWithExitZero = 0;
  for (int run = 0; run < runs; ++run) {
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
    writeFile(folder / "TOLVANE.CFG", old);
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0) cannotRun("inotify_init1");
    if (::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
      cannotRun("inotify_add_watch");
    }
    pid_t child = startUpgrade(program, folder);
    int status = 0;
    bool appeared = waitForName(watch, "TOLVANE.OLD", child, status);
    if (appeared) {
      // Most of the waits short, where a fast file system's last instants are.
      int step = run % kWaitSteps;
      int wait = step * step * kLongestWaitMicroseconds / ((kWaitSteps - 1) * (kWaitSteps - 1));
      if (wait > 0) ::usleep(static_cast<useconds_t>(wait));
      saveByRename(folder, saved);
      ::waitpid(child, &status, 0);
    }
    ::close(watch);
    int exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!appeared) {
      std::fprintf(stderr, "rename_race: run %d ended (status %d) before TOLVANE.OLD appeared\n",
                   run, exit);
      return 2;
    }
    (exit == 0 ? completed : refused) += 1;
    std::optional<std::string> config = readFile(folder / "TOLVANE.CFG");
    std::optional<std::string> kept = readFile(folder / "TOLVANE.OLD");
    if (config == saved && exit != 0) ++saveBefore;
    if (config != saved && kept != saved) {
      ++lost;
      if (exit == 0) ++lostWithExitZero;
    }
  }
  fs::remove_all(folder);
  std::printf(
      "%d runs on %s: %d completed, %d refused (%d with the save in place), %d saves lost (%d "
      "with exit 0)\n",
      runs, base.c_str(), completed, refused, saveBefore, lost, lostWithExitZero);
  return lost == 0 ? 0 : 1;
}
