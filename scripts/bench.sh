#!/usr/bin/env bash
# Times whole upgrades side by side with two floors:
#   floor  bench/floor.c: one process that reads the old file, writes its bytes to two
#          temporary files and flushes each, renames each into place and flushes the folder
#          after each rename; the disk work a run cannot avoid;
#   dd     two `dd bs=1M conv=fsync` copies of the old file; the cost of copying, for large files.
# Each round runs all three, in an order that rotates from round to round, each from the same
# state in a folder of its own: the first output replaces an existing copy of the old file (as
# the new TOLVANE.CFG does; a rename or truncation over a file frees its blocks), the second is
# new (as access.lst is). Prints the medians, the ratios, the peak memory against its limit
# (1.25 times the input, all of it kept, plus 8 MiB) and the terminal's write calls.
# Usage: scripts/bench.sh [ITEMS ...]   (default: 10 1000 100000 1000000; RUNS=N rounds, 15)
# It works in a folder under $TMPDIR (or /tmp): that must be on the disk to measure, not tmpfs.
# Needs a C compiler, GNU time and strace (Debian packages gcc, time, strace).
set -euo pipefail
export LC_ALL=C # EPOCHREALTIME with a decimal point
cd "$(dirname "$0")/.."
sizes=("$@")
((${#sizes[@]})) || sizes=(10 1000 100000 1000000)
runs=${RUNS:-15}

cmake --workflow --preset release >/dev/null
program=$PWD/build/release/tollvane-upgrade
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cc -O2 -Wall -Wextra -o "$work/bin/floor" bench/floor.c
printf 'y\n' >"$work/answer"

make_config() { # ITEMS FILE
  awk -v n="$1" 'BEGIN {
    printf "Harbor Light BBS\r\nb\r\nc\r\nd\r\nMain\r\n1\r\n0\r\n25\r\n0\r\nABC\r\n30\r\nY\r\n6\r\n"
    for (i = 0; i < n; i++) printf "Level%d,1500,30,0,Y,Y,A month of access at this level\r\n", i
    printf ";-- marker\r\n"
  }' >"$2"
}

# The three contenders, each run in its own folder; all write TOLVANE.CFG and access.lst.
run_program() { "$program" <"$work/answer" >/dev/null; }
run_floor() { "$work/bin/floor" "$work/old" TOLVANE.CFG access.lst; }
run_dd() {
  dd if="$work/old" of=TOLVANE.CFG bs=1M conv=fsync status=none
  dd if="$work/old" of=access.lst bs=1M conv=fsync status=none
}

# A fresh folder for CONTENDER, with the old file as its TOLVANE.CFG and no access.lst.
prepare() { # CONTENDER
  rm -rf "${work:?}/in-$1"
  mkdir "$work/in-$1"
  cp "$work/old" "$work/in-$1/TOLVANE.CFG"
}

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

contenders=(program floor dd)
printf '%9s %11s %9s %9s %7s %9s %7s %9s %9s %6s\n' items bytes "run ms" "floor ms" "/floor" \
  "dd ms" "/dd" "peak KiB" "limit" writes
for n in "${sizes[@]}"; do
  make_config "$n" "$work/old"
  bytes=$(stat -c %s "$work/old")
  declare -A took=([program]="" [floor]="" [dd]="")
  for ((r = 0; r < runs; r++)); do
    for ((k = 0; k < ${#contenders[@]}; k++)); do
      c=${contenders[(r + k) % ${#contenders[@]}]}
      prepare "$c"
      sync
      cd "$work/in-$c"
      start=${EPOCHREALTIME/./}
      "run_$c"
      end=${EPOCHREALTIME/./}
      cd "$OLDPWD"
      took[$c]+=" $((end - start))"
    done
  done
  run_us=$(median <<<"${took[program]}")
  floor_us=$(median <<<"${took[floor]}")
  dd_us=$(median <<<"${took[dd]}")

  prepare program
  peak=$(cd "$work/in-program" && /usr/bin/time -f %M -o "$work/peak" "$program" <"$work/answer" \
    >/dev/null && cat "$work/peak")
  prepare program
  writes=$(cd "$work/in-program" && strace -f -o /dev/stdout -e trace=write "$program" \
    <"$work/answer" 2>/dev/null | grep -c '^[0-9]* *write(1,' || true)

  awk -v n="$n" -v b="$bytes" -v r="$run_us" -v f="$floor_us" -v d="$dd_us" -v p="$peak" \
    -v w="$writes" 'BEGIN {
    printf "%9d %11d %9.2f %9.2f %7.2f %9.2f %7.2f %9d %9d %6d\n",
      n, b, r / 1e3, f / 1e3, r / f, d / 1e3, r / d, p, b * 1.25 / 1024 + 8192, w }'
done

# Start-up: many runs of --version against as many of /bin/true, alternating in blocks.
declare -A spent=([program]=0 [true]=0)
for ((b = 0; b < 20; b++)); do
  for c in program true; do
    if [ "$c" = program ]; then command=("$program" --version); else command=(/bin/true); fi
    start=${EPOCHREALTIME/./}
    for ((i = 0; i < 50; i++)); do "${command[@]}" >/dev/null; done
    end=${EPOCHREALTIME/./}
    spent[$c]=$((spent[$c] + end - start))
  done
done
awk -v p="${spent[program]}" -v t="${spent[true]}" 'BEGIN {
  printf "start-up: --version %.3f ms, /bin/true %.3f ms (%.2f)\n", p / 1e6, t / 1e6, p / t }'
