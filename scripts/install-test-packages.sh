#!/usr/bin/env bash
# Installs the Debian packages that building, testing and packaging need, if any is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config    # the build
  libgtest-dev libvterm-dev           # unit tests; the screen tests' terminal emulator
  strace valgrind time                # fault injection, memory checks, peak memory
  clang libclang-rt-14-dev            # the fuzzer
  libbenchmark-dev                    # the benchmarks (preset bench)
  g++-mingw-w64-x86-64 wine64         # the Windows build and its tests
  dpkg-dev file groff-base unzip      # the packages: dependencies, the manual page, the zip
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
