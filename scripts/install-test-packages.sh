#!/usr/bin/env bash
# Installs the Debian packages that building, testing and packaging need, if any is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ pkg-config    # the build
  libgtest-dev libvterm-dev           # unit tests; the screen tests' terminal emulator
  strace valgrind time                # fault injection, memory checks, peak memory
  clang libclang-rt-14-dev            # the fuzzer
  clang-tidy                          # the lint (scripts/tidy.sh)
  libbenchmark-dev                    # the benchmarks (preset bench)
  g++-mingw-w64-x86-64 wine64         # the Windows build and its tests
  dpkg-dev file groff-base unzip      # the packages: dependencies, the manual page, the zip
  lintian binutils                    # the packages: Debian's checks, the hardening's (readelf)
  binutils-mingw-w64-x86-64           # the .exe's hardening (objdump, strip)
  qemu-system-x86 busybox-static dosfstools exfatprogs xfsprogs btrfs-progs  # the power-loss test
  bindfs                              # FUSE: a save from the far side read past the cache
  qemu-user googletest xxhash         # the cross builds: run under emulation, GoogleTest's source
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-s390x-linux-gnu  # arm64, armhf, s390x
  libc6-dev-arm64-cross libc6-dev-armhf-cross libc6-dev-s390x-cross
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

# The cross builds' test libraries (libvterm) for each target, from Debian's archive for that
# architecture without adding it to this machine: package lists of its own, then the packages
# unpacked into build/sysroot-NAME (cmake/linux-cross.cmake).
target_libraries() { # NAME DEBIAN-ARCHITECTURE
  local root=build/sysroot-$1 apt=$PWD/build/sysroot-$1.apt
  [ -e "$root/.complete" ] && return
  rm -rf "$root" "$apt"
  mkdir -p "$root" "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/debs"
  local options=(-q -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
    -o "APT::Architectures::=$2" -o APT::Sandbox::User=root)
  apt-get "${options[@]}" update
  (cd "$apt/debs" && apt-get "${options[@]}" download "libvterm-dev:$2" "libvterm0:$2")
  for deb in "$apt"/debs/*.deb; do dpkg-deb -x "$deb" "$root"; done
  rm -rf "$apt"
  touch "$root/.complete"
}
target_libraries aarch64 arm64
target_libraries armhf armhf
target_libraries s390x s390x
