#!/usr/bin/env bash
# Builds the fuzz target and runs it for SECONDS (default 60), seeded from the golden fixtures.
# New inputs it finds collect in build/fuzz/corpus; a failing input is saved as build/fuzz/crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/corpus
build/fuzz/fuzz_upgrade -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix=build/fuzz/ \
  -max_len=65536 build/fuzz/corpus tests/golden/*/ examples/
