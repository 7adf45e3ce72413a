#!/usr/bin/env bash
# Checks one slice of a recording's states in one VM.
#
#   check.sh WORK RUN SLICE
#
# RUN is a directory record.sh left; SLICE a file of its states' lines. Leaves SLICE.out/ with
# results (a line per state, as the guest's check role writes them) and fsck/ (each state's
# mount, fsck and repair output, by its line number in SLICE). Fails unless every state has
# exactly one result.
set -euo pipefail

work=$1 run=$2 slice=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/vm.sh"
out=$slice.out
job=$slice.job
rm -rf "$out" "$job"
mkdir -p "$out" "$job"

fail() {
  echo "check $(basename "$run") $(basename "$slice"): $*" >&2
  exit 1
}

echo check >"$job/role"
{
  grep -E '^(fs|undo)=' "$run/job/params"
  cat "$run/geometry"
} >"$job/params"
cp "$slice" "$job/states"
cp -r "$run/expected" "$job/expected"
tar -cf "$job.tar" -C "$job" .
truncate -s 64M "$out.img"

states=$(wc -l <"$slice")
disks=()
mapfile -t disks < <(raw_disk job "$job.tar" on && raw_disk log "$run/data.log" on &&
  raw_disk out "$out.img" off)
boot_vm "$out/console.log" $((120 + 10 * states)) "${disks[@]}" ||
  fail "the VM did not power off: $out/console.log"
tar -xf "$out.img" -C "$out" 2>/dev/null || fail "no results: $out/console.log"
rm -rf "$out.img" "$job" "$job.tar"
[[ $(cat "$out/role-status") == 0 ]] || fail "the guest failed: $out/guest.log"

# One result per state, in order: a state that left none stopped the guest.
diff <(cut -d ' ' -f 1 "$slice") <(cut -f 1 "$out/results") >/dev/null ||
  fail "results missing: $out/results, $out/guest.log"
