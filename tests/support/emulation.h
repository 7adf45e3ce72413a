// Whether the tests run in a cross build under a user-mode emulator (qemu-user), which the unit
// tests and the end-to-end tests alike may ask: what the system sees of a run there is the
// emulator's calls, memory and signals as well as the program's.
#pragma once

// The emulator's command, its words separated by spaces, in a cross build (tests/CMakeLists.txt).
#ifdef TOLLVANE_EMULATOR
inline constexpr const char* kEmulator = TOLLVANE_EMULATOR;
#else
inline constexpr const char* kEmulator = nullptr;
#endif

inline bool testingEmulatedBuild() { return kEmulator != nullptr; }

// Skips a test, in a test body or SetUp(), of what emulation defeats, not the program; each such
// test is labelled no-emulation (tests/CMakeLists.txt). `reason` says why, in the test's output.
#define SKIP_FOR_EMULATED_BUILD(reason) \
  if (testingEmulatedBuild()) GTEST_SKIP() << "not under emulation: " << reason
