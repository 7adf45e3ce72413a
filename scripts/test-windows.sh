#!/usr/bin/env bash
# Builds the Windows program and its unit tests with MinGW-w64 and runs them under Wine: the
# unit tests as they are, and the end-to-end suite of the native debug build (which must be
# built) against the .exe: piped runs, the screens on a pseudo-terminal through Wine's console,
# and the failures through the test build's fault seam. Then names each end-to-end test skipped
# for the Windows build, with its reason. Needs the Debian packages g++-mingw-w64-x86-64 and
# wine64.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows >/dev/null
cmake --build --preset windows
# A test process under Wine has been seen to end as it starts, with no output at all, in some
# runs of the suite, of older builds as of newer ones, each time another test: a test that fails
# is run once more, and fails the run only if it fails again.
ctest --preset windows --repeat until-pass:2
status=0
# Wine's console host has been seen to draw nothing for a minute when it starts beside another
# Wine program: a test that fails is run once more, and fails the run only if it fails again.
TOLLVANE_TEST_WINDOWS_EXE=$PWD/build/windows/tollvane-upgrade.exe \
  ctest --preset debug --repeat until-pass:2 \
  -R '^(Fixtures|Upgrade|Undo|Failure|Hostile|CommandLine|PipedInput|Screen|WholeRun)[./]' ||
  status=$?

# GoogleTest writes a skip's reason on the line after "...: Skipped", and then the test's name.
echo "Skipped for the Windows build:"
awk '/: Skipped$/ { getline reason; sub(/^not for the Windows build: /, "", reason); next }
     /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ { print "  " $4 ": " reason }' \
  build/debug/Testing/Temporary/LastTest.log | sort
exit "$status"
