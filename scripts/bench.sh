#!/usr/bin/env bash
# Times whole upgrades side by side with three floors:
#   floor   bench/upgrade_floor.c: the least this very upgrade costs. One process that reads the
#           old file whole, writes exactly the bytes the upgrade writes (made beforehand by a run
#           of the program, no parsing or formatting) to two temporary files with a flush each,
#           links the old file to a third name and flushes it, renames the list and the old
#           file's name into place, flushes the folder, renames the new configuration over the
#           old one and flushes the folder again;
#   copies  bench/floor.c: the same with the old file's own bytes written twice and no link;
#   dd      two `dd bs=1M conv=fsync` copies of the old file; the cost of copying, for large files.
# Every size is run with CR LF line ends and with LF ones. Each round runs all four, in an order
# that rotates from round to round, each from the same state in a folder of its own: the first
# output replaces an existing copy of the old file (as the new TOLVANE.CFG does; a rename or
# truncation over a file frees its blocks), the second is new (as access.lst is). Prints the
# medians, the ratios, the peak memory against its limit (1.25 times the input, all of it kept,
# plus 8 MiB) and the terminal's write calls; then each size's LF run against its CR LF one.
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
cc -O2 -Wall -Wextra -o "$work/bin/upgrade_floor" bench/upgrade_floor.c
printf 'y\n' >"$work/answer"

make_config() { # ITEMS ENDS FILE
  awk -v n="$1" -v ends="$2" 'BEGIN {
    e = ends == "LF" ? "\n" : "\r\n"
    split("Harbor Light BBS|b|c|d|Main|1|0|25|0|ABC|30|Y|6", settings, "|")
    for (i = 1; i <= 13; i++) printf "%s%s", settings[i], e
    for (i = 0; i < n; i++) printf "Level%d,1500,30,0,Y,Y,A month of access at this level%s", i, e
    printf ";-- marker%s", e
  }' >"$3"
}

# What the upgrade writes for the old file, made by a run of it: the floor's bytes.
make_output() {
  rm -rf "${work:?}/made"
  mkdir "$work/made"
  cp "$work/old" "$work/made/TOLVANE.CFG"
  (cd "$work/made" && "$program" <"$work/answer" >/dev/null)
  mv "$work/made/TOLVANE.CFG" "$work/new-config"
  mv "$work/made/access.lst" "$work/new-list"
}

# The four contenders, each run in its own folder; all write TOLVANE.CFG and access.lst.
run_program() { "$program" <"$work/answer" >/dev/null; }
run_floor() { "$work/bin/upgrade_floor" "$work/new-config" "$work/new-list"; }
run_copies() { "$work/bin/floor" "$work/old" TOLVANE.CFG access.lst; }
run_dd() {
  dd if="$work/old" of=TOLVANE.CFG bs=1M conv=fsync status=none
  dd if="$work/old" of=access.lst bs=1M conv=fsync status=none
}

# A fresh folder for CONTENDER, with the old file as its TOLVANE.CFG and no access.lst. Every
# file a contender reads is read once first, as an operator's copy just made is in memory: a
# machine that drops the page cache of a file left alone for a second or two (seen here) would
# otherwise time the disk's reading for some contenders and not others.
prepare() { # CONTENDER
  rm -rf "${work:?}/in-$1"
  mkdir "$work/in-$1"
  cp "$work/old" "$work/in-$1/TOLVANE.CFG"
  cat "$work/in-$1/TOLVANE.CFG" "$work/new-config" "$work/new-list" >/dev/null
}

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

contenders=(program floor copies dd)
declare -A run_by_ends=()

# One row of the table: ITEMS items with ENDS line ends.
measure() { # ITEMS ENDS
  local n=$1 ends=$2 bytes r k c start end run_us floor_us copies_us dd_us peak writes
  make_config "$n" "$ends" "$work/old"
  make_output
  bytes=$(stat -c %s "$work/old")
  local -A took=([program]="" [floor]="" [copies]="" [dd]="")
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
  copies_us=$(median <<<"${took[copies]}")
  dd_us=$(median <<<"${took[dd]}")
  run_by_ends[$n.$ends]=$run_us

  prepare program
  peak=$(cd "$work/in-program" && /usr/bin/time -f %M -o "$work/peak" "$program" <"$work/answer" \
    >/dev/null && cat "$work/peak")
  prepare program
  writes=$(cd "$work/in-program" && strace -f -o /dev/stdout -e trace=write "$program" \
    <"$work/answer" 2>/dev/null | grep -c '^[0-9]* *write(1,' || true)

  awk -v n="$n" -v e="$ends" -v b="$bytes" -v r="$run_us" -v f="$floor_us" -v c="$copies_us" \
    -v d="$dd_us" -v p="$peak" -v w="$writes" 'BEGIN {
    printf "%9d %5s %11d %9.2f %9.2f %7.2f %9.2f %7.2f %9.2f %7.2f %9d %9d %6d\n", n, e, b,
      r / 1e3, f / 1e3, r / f, c / 1e3, r / c, d / 1e3, r / d, p, b * 1.25 / 1024 + 8192, w }'
}

printf '%9s %5s %11s %9s %9s %7s %9s %7s %9s %7s %9s %9s %6s\n' items ends bytes "run ms" \
  "floor ms" "/floor" "copies ms" "/copies" "dd ms" "/dd" "peak KiB" "limit" writes
for n in "${sizes[@]}"; do
  for ends in CRLF LF; do measure "$n" "$ends"; done
done
for n in "${sizes[@]}"; do
  awk -v n="$n" -v lf="${run_by_ends[$n.LF]}" -v crlf="${run_by_ends[$n.CRLF]}" 'BEGIN {
    printf "%9d items: LF run / CR LF run %.2f\n", n, lf / crlf }'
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
