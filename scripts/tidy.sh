#!/usr/bin/env bash
# clang-tidy with the checks of .clang-tidy over the program's own sources (src/, not its
# unit tests), compiled as the debug build compiles them (its compile_commands.json). Any
# warning fails. Needs the Debian package clang-tidy.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset debug >/dev/null
sources="^$PWD/src/(?!.*_test\.cpp\$)"
run-clang-tidy -p build/debug -quiet -j "$(nproc)" "$sources" >build/debug/tidy.log 2>&1 || {
  sed 's/\x1b\[[0-9;]*m//g' build/debug/tidy.log
  echo "FAIL: clang-tidy (.clang-tidy) warns" >&2
  exit 1
}
echo "clang-tidy: $(grep -c '^clang-tidy' build/debug/tidy.log) sources, no warning"
