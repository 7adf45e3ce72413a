#!/usr/bin/env bash
# Records one run of the program on one file system: the folder a scenario gives, the disk's
# every write and flush logged by QEMU, the states to check listed.
#
#   record.sh WORK FS SCENARIO
#
# with PROGRAM, LOG_REPLAY and SOURCE in the environment. A scenario is an input (plain: the
# sample; earlier: with an earlier, different TOLVANE.OLD; lowercase: TOLVANE.CFG named
# tolvane.cfg, as a DOS copy gives it; undo: the sample upgraded before the marks, and --undo run
# between them), and -writeback after it to end the run with background
# writeback in place of a sync. Leaves in WORK/runs/FS-SCENARIO: expected/ (what the judge
# compares with), data.log and data.img, out/ (the guest's status, transcript, listing), states.
set -euo pipefail

work=$1 fs=$2 scenario=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/vm.sh"
run=$work/runs/$fs-$scenario
rm -rf "$run"
mkdir -p "$run/input" "$run/expected" "$run/job" "$run/out"

fail() {
  echo "record $fs-$scenario: $*" >&2
  exit 1
}

# Sizes in MiB: the smallest each mkfs accepts, or a little over, so that the logs stay small.
declare -A size_mib=([ext4]=64 [xfs]=320 [btrfs]=128 [vfat]=64 [fat16]=16 [exfat]=64)
declare -A partition_type=([ext4]=0x83 [xfs]=0x83 [btrfs]=0x83 [vfat]=0x0c [fat16]=0x06 [exfat]=0x07)
[[ -n ${size_mib[$fs]:-} ]] || fail "no such file system"

input=${scenario%-writeback}
ending=sync
[[ $scenario == *-writeback ]] && ending=writeback

make_input() {
  cp "$SOURCE/examples/TOLVANE.CFG" "$SOURCE/examples/TOLVANE.TAB" "$run/input/"
  cp "$SOURCE/examples/TOLVANE.CFG" "$run/expected/old"
  case $input in
    plain) ;;
    earlier)
      cp "$SOURCE/tests/golden/typical/TOLVANE.CFG" "$run/input/TOLVANE.OLD"
      cp "$run/input/TOLVANE.OLD" "$run/expected/earlier-1"
      ;;
    lowercase) mv "$run/input/TOLVANE.CFG" "$run/input/tolvane.cfg" ;;
    undo) ;;
    *) fail "no such scenario" ;;
  esac
}

# What a run that completes leaves, from the same program on the host.
make_expected() {
  local scratch=$run/scratch status=0
  cp -r "$run/input" "$scratch"
  (cd "$scratch" && echo y | "$PROGRAM" >"$run/expected/transcript") || status=$?
  ((status == 0)) || fail "the program exits $status on the host"
  cp "$scratch"/[Tt][Oo][Ll][Vv][Aa][Nn][Ee].[Cc][Ff][Gg] "$run/expected/new-config"
  cp "$scratch/access.lst" "$run/expected/new-list"
  if [[ $input == undo ]]; then
    (cd "$scratch" && echo y | "$PROGRAM" --undo >>"$run/expected/transcript") || status=$?
    ((status == 0)) || fail "--undo exits $status on the host"
  fi
  rm -rf "$scratch"
}

# The file system's partition starts at 1 MiB; the marks go to the MiB after its end.
make_job() {
  local fs_sectors=$((size_mib[$fs] * 2048))
  disk_bytes=$(((size_mib[$fs] + 2) * 1048576))
  echo record >"$run/job/role"
  cat >"$run/job/params" <<EOF
fs=$fs
ending=$ending
undo=$([[ $input == undo ]] && echo 1 || echo 0)
part_type=${partition_type[$fs]}
part_start=2048
fs_sectors=$fs_sectors
mark_block=$(((size_mib[$fs] + 1) * 256))
EOF
  cat >"$run/geometry" <<EOF
part_offset=1048576
fs_bytes=$((fs_sectors * 512))
disk_bytes=$disk_bytes
EOF
  cp -r "$run/input" "$run/job/input"
  tar -cf "$run/job.tar" -C "$run/job" .
}

record() {
  truncate -s "$disk_bytes" "$run/data.img"
  : >"$run/data.log"
  truncate -s 64M "$run/out.img"
  local disks=()
  mapfile -t disks < <(raw_disk job "$run/job.tar" on && raw_disk out "$run/out.img" off &&
    logged_disk data "$run/data.img" "$run/data.log")
  boot_vm "$run/console.log" 300 "${disks[@]}" || fail "the VM did not power off: $run/console.log"
  tar -xf "$run/out.img" -C "$run/out" 2>/dev/null || fail "no results: $run/console.log"
  [[ $(cat "$run/out/role-status") == 0 ]] || fail "the guest failed: $run/out/guest.log"
  [[ -s $run/out/status ]] || fail "no exit status: $run/out/guest.log"
}

make_input
make_expected
make_job
record
"$LOG_REPLAY" verify "$run/data.log" "$run/data.img" >"$run/verify.txt" 2>&1 ||
  fail "the replayed log is not the disk: $(cat "$run/verify.txt")"
"$LOG_REPLAY" states "$run/data.log" --tear 4096 >"$run/states" 2>"$run/states.err" ||
  fail "no states: $(cat "$run/states.err")"
[[ -s $run/states ]] || fail "no states after the start mark"
rm -f "$run/out.img" "$run/job.tar" "$run/data.img"
echo "recorded $fs-$scenario: exit $(cat "$run/out/status"), $(wc -l <"$run/states") states"
