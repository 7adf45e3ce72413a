#!/usr/bin/env bash
# Times whole upgrades against the I/O floor: copying the old file to two new files with
# `dd conv=fsync`, which is what the upgrade must at least do. Prints the medians, their ratio,
# the peak memory and the terminal's write calls.
# Usage: scripts/bench.sh [ITEMS ...]   (default: 10 1000000; RUNS=N sets the runs, 9)
# Needs GNU time and strace (Debian packages time, strace).
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("${@:-10 1000000}")
runs=${RUNS:-9}

cmake --workflow --preset release >/dev/null
program=$PWD/build/release/tollvane-upgrade
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_config() {  # ITEMS FILE
  awk -v n="$1" 'BEGIN {
    printf "Harbor Light BBS\r\nb\r\nc\r\nd\r\nMain\r\n1\r\n0\r\n25\r\n0\r\nABC\r\n30\r\nY\r\n6\r\n"
    for (i = 0; i < n; i++) printf "Level%d,1500,30,0,Y,Y,A month of access at this level\r\n", i
    printf ";-- marker\r\n"
  }' >"$2"
}

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%10s %12s %12s %8s %14s %12s %12s\n' items bytes "run ms" "floor ms" "run/floor" "peak KiB" "tty writes"
for n in ${sizes[*]}; do
  make_config "$n" "$work/old"
  bytes=$(stat -c %s "$work/old")
  run_times=() floor_times=()
  for ((r = 0; r < runs; r++)); do
    rm -f "$work"/{TOLVANE.CFG,access.lst,copy1,copy2}
    cp "$work/old" "$work/TOLVANE.CFG"
    sync
    t0=$(now)
    (cd "$work" && echo y | "$program" >/dev/null)
    t1=$(now)
    dd if="$work/old" of="$work/copy1" bs=1M conv=fsync status=none
    dd if="$work/old" of="$work/copy2" bs=1M conv=fsync status=none
    t2=$(now)
    run_times+=($((t1 - t0))) floor_times+=($((t2 - t1)))
  done
  run_ns=$(printf '%s\n' "${run_times[@]}" | median)
  floor_ns=$(printf '%s\n' "${floor_times[@]}" | median)

  cp "$work/old" "$work/TOLVANE.CFG"; rm -f "$work/access.lst"
  peak=$(cd "$work" && echo y | /usr/bin/time -v "$program" 2>&1 >/dev/null | awk -F: '/Maximum resident/ { print $2 + 0 }')
  cp "$work/old" "$work/TOLVANE.CFG"; rm -f "$work/access.lst"
  writes=$(cd "$work" && echo y | strace -f -o /dev/stdout -e trace=write "$program" 2>/dev/null | grep -c '^[0-9]* *write(1,' || true)

  awk -v n="$n" -v b="$bytes" -v r="$run_ns" -v f="$floor_ns" -v p="$peak" -v w="$writes" 'BEGIN {
    printf "%10d %12d %12.2f %8.2f %14.2f %12d %12d\n", n, b, r / 1e6, f / 1e6, r / f, p, w }'
done
