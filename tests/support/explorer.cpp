// Starts the program its arguments name as Explorer starts one that is double-clicked, as far as
// that program can tell: its parent is a process named explorer.exe (this one, built so). The
// program shares this one's console and standard handles; the exit status is the program's.
#include <windows.h>

#include <cstdio>

// The command line without this program's own name (quoted or not), as Windows reads a first
// word.
wchar_t* afterOwnName(wchar_t* line) {
  bool quoted = false;
  for (; *line != L'\0' && (quoted || (*line != L' ' && *line != L'\t')); ++line) {
    if (*line == L'"') quoted = !quoted;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

// Explorer has no console: the console's Ctrl-C and Ctrl-Break are the started program's alone.
BOOL WINAPI ignoreControlEvent(DWORD) { return TRUE; }

int main() {
  ::SetConsoleCtrlHandler(ignoreControlEvent, TRUE);
  wchar_t* command = afterOwnName(::GetCommandLineW());
  if (*command == L'\0') return 125;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
    std::fprintf(stderr, "explorer: cannot start the program (error %lu)\n", ::GetLastError());
    return 126;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
