#!/usr/bin/env bash
# The power-loss test: runs the program in a VM on each file system, with every write and flush
# to the disk logged, then rebuilds the disk at each instant a power cut could have left it and
# checks what the next boot finds, what fsck makes of it and what a rerun of the program does.
#
#   run.sh [--fs LIST] [--scenarios LIST] [--binary PATH] [--jobs N]
#
# LISTs are comma-separated. Prints a table per file system and scenario; keeps each broken
# state under build/power-loss/failed/. Status 1 on a broken state or on anything it could not
# run, read or mount; 0 with "SKIPPED" when QEMU, busybox or the kernel package cannot be had.
set -euo pipefail

source=$(cd "$(dirname "$0")/../.." && pwd)
here=$source/tests/power_loss
work=$source/build/power-loss
fs_list=ext4,xfs,btrfs,vfat,fat16,exfat
scenarios=plain,earlier,lowercase,undo,plain-writeback,earlier-writeback,lowercase-writeback,undo-writeback
binary=
jobs=$(nproc)

usage() {
  echo "usage: run.sh [--fs LIST] [--scenarios LIST] [--binary PATH] [--jobs N]" >&2
  exit 2
}

while (($#)); do
  (($# >= 2)) || usage
  case $1 in
    --fs) fs_list=$2 ;;
    --scenarios) scenarios=$2 ;;
    --binary) binary=$(realpath "$2") ;;
    --jobs) jobs=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[[ $jobs =~ ^[1-9][0-9]*$ ]] || usage

say() { echo "power-loss: $*"; }
skip() {
  say "SKIPPED: $*"
  exit 0
}
fail() {
  say "FAILED: $*" >&2
  exit 1
}

# Each file system's tools on the host, which the initramfs copies.
declare -A fs_tools=(
  [ext4]="/usr/sbin/mkfs.ext4 /usr/sbin/e2fsck"
  [xfs]="/usr/sbin/mkfs.xfs /usr/sbin/xfs_repair"
  [btrfs]="/usr/sbin/mkfs.btrfs /usr/bin/btrfs"
  [vfat]="/usr/sbin/mkfs.vfat /usr/sbin/fsck.fat"
  [fat16]="/usr/sbin/mkfs.vfat /usr/sbin/fsck.fat"
  [exfat]="/usr/sbin/mkfs.exfat /usr/sbin/fsck.exfat"
)

check_host() {
  local missing=() tool fs
  for tool in qemu-system-x86_64 apt-cache apt-get dpkg cmake /usr/sbin/losetup /usr/bin/dd; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  # The guest has no libraries for it: ldd fails on a static one.
  [[ -x /bin/busybox ]] && ! ldd /bin/busybox >/dev/null 2>&1 || missing+=("busybox-static")
  ((${#missing[@]} == 0)) || skip "missing ${missing[*]} (scripts/install-test-packages.sh)"
  for fs in ${fs_list//,/ }; do
    [[ -n ${fs_tools[$fs]:-} ]] || fail "no such file system: $fs"
    for tool in ${fs_tools[$fs]}; do
      [[ -x $tool ]] || missing+=("$tool")
    done
  done
  ((${#missing[@]} == 0)) || skip "missing ${missing[*]} (scripts/install-test-packages.sh)"
}

build_programs() {
  if [[ -z $binary ]]; then
    cmake --preset release -B "$source/build/pl-release" >/dev/null
    cmake --build "$source/build/pl-release" >/dev/null
    binary=$source/build/pl-release/tollvane-upgrade
  fi
  [[ -x $binary ]] || fail "no program at $binary"
  cmake --preset debug -B "$source/build/pl-debug" >/dev/null
  cmake --build "$source/build/pl-debug" --target log_replay power_loss_judge >/dev/null ||
    fail "cannot build log_replay and power_loss_judge"
  export PROGRAM=$binary SOURCE=$source
  export LOG_REPLAY=$source/build/pl-debug/tests/power_loss/log_replay
  judge=$source/build/pl-debug/tests/power_loss/power_loss_judge
}

make_initramfs() {
  local status=0 fs
  bash "$here/initramfs.sh" "$work" "$PROGRAM" "$LOG_REPLAY" "$judge" || status=$?
  ((status != 3)) || skip "the kernel package (apt-get download linux-image-amd64's kernel) cannot be had"
  ((status == 0)) || fail "cannot make the initramfs"
  for fs in ${fs_list//,/ }; do
    grep -qx "${fs/fat16/vfat}" "$work/kernel-features" || fail "the kernel has no $fs"
  done
  grep -qx ntfs3 "$work/kernel-features" || say "ntfs3: not in this kernel, not tested"
}

# A VM per core: its guest keeps one CPU of its two busy most of the time (a mkfs, a fsck, the
# program), the other one now and then.
parallel() {
  xargs -P "$vms" -L 1 "$@"
}

record_all() {
  local fs scenario
  for fs in ${fs_list//,/ }; do
    for scenario in ${scenarios//,/ }; do
      echo "$fs $scenario"
    done
  done | parallel bash "$here/record.sh" "$work" || recording_failed=1
}

# Slices big enough that booting (3-5 s) costs less than checking (0.2-1 s a state), small
# enough to spread over the VMs.
slice_all() {
  local run total size
  total=$(cat "$work"/runs/*/states 2>/dev/null | wc -l)
  size=$(((total + 3 * vms - 1) / (3 * vms)))
  ((size >= 20)) || size=20
  for run in "$work"/runs/*; do
    [[ -s $run/states ]] || continue
    split -d -a 3 -l "$size" "$run/states" "$run/slice-"
    ls "$run"/slice-??? | sed "s|^|$run |"
  done
}

check_all() {
  slice_all | parallel bash "$here/check.sh" "$work" || checking_failed=1
}

print_table() {
  local run status=0
  rm -rf "$work/failed"
  printf '%-26s %6s %7s %10s %12s %12s %8s %8s %6s\n' "file system-scenario" exit states \
    "broken raw" "after fsck" "after rerun" refused unclean errors
  for run in "$work"/runs/*; do
    if [[ -s $run/states ]]; then
      bash "$here/judge-run.sh" "$run" "$work/failed" || status=1
    else
      printf '%-26s %s\n' "$(basename "$run")" "not recorded"
      status=1
    fi
  done
  return "$status"
}

check_host
vms=$jobs
started=$SECONDS
build_programs
make_initramfs
rm -rf "$work/runs"
mkdir -p "$work/runs"
recording_failed=0 checking_failed=0
record_all
recorded=$SECONDS
check_all
table_status=0
print_table | tee "$work/table.txt" || table_status=1
say "recorded in $((recorded - started)) s, checked in $((SECONDS - recorded)) s, $vms VMs at a time"
((recording_failed == 0)) || fail "a recording failed (see above)"
((checking_failed == 0)) || fail "a check failed (see above)"
((table_status == 0)) || fail "broken states: $work/failed/*/states.tsv"
say "no broken state"
