#!/usr/bin/env bash
# Builds the program and its tests for each cross target (presets aarch64, armhf and s390x, or
# those named) with Debian's cross compilers, and runs the suite under qemu-user: the tests start
# the program under the emulator themselves (tests/support/program.h), so the machine needs no
# binfmt_misc handler. Among them, every output of the target's program is compared with the
# native program's (tests/native_outputs_test.sh): NATIVE names that one, the package preset's
# by default, which is built here if it is not there. Then, for each target, its counts and time,
# and the tests skipped there for emulation, each with its reason.
# Needs what scripts/install-test-packages.sh installs (the cross compilers, qemu-user, and the
# targets' libvterm under build/sysroot-NAME).
# Usage: test-cross.sh [PRESET...]
set -euo pipefail
cd "$(dirname "$0")/.."
targets=("$@")
((${#targets[@]})) || targets=(aarch64 armhf s390x)

native=${NATIVE:-$PWD/build/package/tollvane-upgrade}
if [ -z "${NATIVE:-}" ] && [ ! -x "$native" ]; then
  cmake --preset package >/dev/null
  cmake --build --preset package
fi
[ -x "$native" ] || { echo "FAIL: no native program at $native" >&2; exit 1; }

status=0
summary=()
for target in "${targets[@]}"; do
  [ -e "build/sysroot-$target/.complete" ] ||
    { echo "FAIL: no build/sysroot-$target: run scripts/install-test-packages.sh" >&2; exit 1; }
  cmake --preset "$target" -DTOLLVANE_NATIVE_PROGRAM="$native" >/dev/null
  cmake --build --preset "$target"
  start=$SECONDS
  result=0
  ctest --preset "$target" -j "$(nproc)" | tee "build/$target/ctest.out" || result=$?
  ((result == 0)) || status=$result
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "build/$target/ctest.out")
  failed=$(sed -n 's/.*, \([0-9]*\) tests failed out of .*/\1/p' "build/$target/ctest.out")
  skipped=$(grep -c '(Skipped)$' "build/$target/ctest.out" || true)
  passed=$((${total:-0} - ${failed:-0} - skipped)) took=$((SECONDS - start))
  summary+=("$target: $passed passed, $skipped skipped, $failed failed of $total, in $took s")
  # Each test's name (the cases of a parametrized test as one, with their count), then the
  # reason a skip for emulation gives, GoogleTest's or a script's.
  echo "Skipped for emulation ($target):"
  awk '/^[0-9]+\/[0-9]+ Test: / {
         name = $3
         if (name ~ /^[^\/]+\/[^\/]+\/./) sub(/\/[^\/]*$/, "/*", name)
       }
       /not under emulation: / { sub(/.*not under emulation: /, ""); print name ": " $0 }' \
    "build/$target/Testing/Temporary/LastTest.log" | sort | uniq -c
done
printf '%s\n' "${summary[@]}"
exit "$status"
