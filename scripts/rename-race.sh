#!/usr/bin/env bash
# An editor's save by rename against the upgrade's last rename, natively (tests/support/
# rename_race.cpp): 300 runs on each file system at hand, the temporary folder's (ext4 here) and
# /dev/shm's (tmpfs). A lost save fails the script.
#
#   bash scripts/rename-race.sh [BUILD] [RUNS]     (BUILD: build/debug by default; RUNS: 300)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/debug}
runs=${2:-300}
cmake --build "$build" --target rename_race tollvane-upgrade >/dev/null
status=0
for folder in "${TMPDIR:-/tmp}" /dev/shm; do
  [[ -d $folder && -w $folder ]] || continue
  printf '%s: ' "$(stat -f -c %T "$folder")"
  "$build/tests/rename_race" "$build/tollvane-upgrade" "$runs" "$folder" || status=1
done
exit "$status"
