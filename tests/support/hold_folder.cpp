// Holds the folder it runs in as a run of the upgrade does, its lock and all, until its standard
// input ends: "another run" for the Windows build's end-to-end tests. Says "held" once it has it.
#include <cstdio>
#include <exception>

#include "platform/files.h"

int main() {
  try {
    platform::Folder folder;
    std::puts("held");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "hold_folder: %s\n", error.what());
    return 1;
  }
}
