#!/usr/bin/env bash
# Builds the Windows program and its unit tests with MinGW-w64 and runs them under Wine: the
# unit tests as they are, and the end-to-end suite of the native debug build (which must be
# built) against the .exe, standard input piped. Needs the Debian packages
# g++-mingw-w64-x86-64 and wine64.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows >/dev/null
cmake --build --preset windows
ctest --preset windows
TOLLVANE_TEST_WINDOWS_EXE=$PWD/build/windows/tollvane-upgrade.exe \
  ctest --preset debug -R '^(Fixtures|Upgrade|Failure|Hostile|CommandLine|PipedInput)[./]'
