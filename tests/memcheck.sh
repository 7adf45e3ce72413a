#!/usr/bin/env bash
# Runs the program's main paths under valgrind's memcheck: any memory error or leak fails.
# Usage: memcheck.sh PROGRAM EXAMPLES_DIR
set -euo pipefail
if [ -n "${TOLLVANE_EMULATOR:-}" ]; then
  echo "skipped: not under emulation: valgrind checks the programs of its own machine only"
  exit 77
fi
program=$1
examples=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# check NAME ANSWER EXPECTED_STATUS [ARGUMENT]
check() {
  local status=0
  printf '%s\n' "$2" | valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=all \
    "$program" ${4:+"$4"} >/dev/null || status=$?
  if [ "$status" != "$3" ]; then
    echo "FAIL: $1 exited with $status, expected $3 (99: memcheck found errors)"
    exit 1
  fi
  echo "ok: $1"
}

cd "$scratch"
check "help" "" 0 --help
check "missing configuration" y 2
cp "$examples"/* .
check "declined" n 1
check "full upgrade" y 0
check "second run refused" y 2
