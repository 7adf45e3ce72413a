#!/usr/bin/env bash
# Boots a VM on one kept state with a shell on the console: for a file system the host's own
# kernel cannot mount. Uses the kernel and initramfs of the last run.sh.
#
#   shell.sh FAILED_RUN ID      e.g. shell.sh build/power-loss/failed/vfat-plain flush:12
set -euo pipefail

(($# == 2)) || {
  echo "usage: shell.sh build/power-loss/failed/FS-SCENARIO ID" >&2
  exit 2
}
kept=$(realpath "$1") id=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$here/../../build/power-loss
. "$here/vm.sh"
[[ -e $work/initramfs.cpio ]] || {
  echo "no initramfs: run tests/power_loss/run.sh first" >&2
  exit 2
}

job=$(mktemp -d)
trap 'rm -rf "$job"' EXIT
echo shell >"$job/role"
cp "$kept/params" "$job/params"
echo "$id" >"$job/states"
cp -r "$kept/expected" "$job/expected"
tar -cf "$job/job.tar" -C "$job" role params states expected
truncate -s 1M "$job/out.img"
disks=()
mapfile -t disks < <(raw_disk job "$job/job.tar" on && raw_disk log "$kept/data.log" on &&
  raw_disk out "$job/out.img" off)
boot_vm stdio 86400 "${disks[@]}"
