#!/usr/bin/env bash
# Times whole upgrades side by side with the floors of bench/:
#   floor    bench/true_floor.c: the least this very upgrade costs, with every legitimate way
#            of moving its bytes. One process that maps the old file, writes exactly the bytes
#            the upgrade writes (made beforehand by a run of the program, no parsing or
#            formatting) to two temporary files, the bulk of each direct from page-aligned
#            memory and the tail buffered, handed to the disk as written, flushes both
#            (fdatasync), links the old file to a third name and flushes it, renames the list
#            and the old file's name into place, flushes the folder, renames the new
#            configuration over the old one and flushes the folder again. Its three files are
#            checked byte for byte against the program's for every size and line end;
#   earlier  bench/upgrade_floor.c, the floor before it (kept for history): the same five
#            flushes and names, with the old file read into memory of its own, plain writes
#            and fsync;
#   copies   bench/floor.c, the old file's own bytes written twice and no link; and dd, two
#            `dd bs=1M conv=fsync` copies of the old file: only when named in CONTENDERS.
# Every size is run with CR LF line ends and with LF ones. Each round runs every contender, in
# an order that rotates from round to round, each from the same state in a folder of its own:
# the first output replaces an existing copy of the old file (as the new TOLVANE.CFG does; a
# rename or truncation over a file frees its blocks), the second is new (as access.lst is).
# Prints the medians and the ratios of the program's to each floor's, the spread of the
# program's rounds and the floor's (the median of the slower half of the rounds over that of
# the faster half: a machine that is slow in some rounds and fast in others shows here), the
# program's peak memory against its limit (the input plus 8 MiB) and the terminal's write
# calls; then each size's LF run against its CR LF one, the time per added item from each size
# to the next, and the start-up.
# Usage: scripts/bench.sh [ITEMS ...]   (default: 10 1000 100000 1000000 10000000; RUNS=N
# rounds, 15; CONTENDERS="program floor earlier copies dd" to choose, the program and the floor
# always first)
# It works in a folder under $TMPDIR (or /tmp): that must be on the disk to measure, not tmpfs.
# Ten million items take about 6 GB there. Needs a C compiler, GNU time and strace (Debian
# packages gcc, time, strace).
set -euo pipefail
export LC_ALL=C # EPOCHREALTIME with a decimal point
cd "$(dirname "$0")/.."
sizes=("$@")
((${#sizes[@]})) || sizes=(10 1000 100000 1000000 10000000)
runs=${RUNS:-15}
read -r -a others <<<"${CONTENDERS:-earlier}"
contenders=(program floor)
for c in "${others[@]}"; do
  case $c in
    program | floor) ;;
    earlier | copies | dd) contenders+=("$c") ;;
    *) echo "bench.sh: no contender $c" >&2 && exit 2 ;;
  esac
done

cmake --workflow --preset release >/dev/null
program=$PWD/build/release/tollvane-upgrade
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cc -O2 -Wall -Wextra -Werror -o "$work/bin/true_floor" bench/true_floor.c
cc -O2 -Wall -Wextra -o "$work/bin/upgrade_floor" bench/upgrade_floor.c
cc -O2 -Wall -Wextra -o "$work/bin/floor" bench/floor.c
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

# What the upgrade writes for the old file, made by a run of it: the floors' bytes.
make_output() {
  rm -rf "${work:?}/made"
  mkdir "$work/made"
  cp "$work/old" "$work/made/TOLVANE.CFG"
  (cd "$work/made" && "$program" <"$work/answer" >/dev/null)
  mv "$work/made/TOLVANE.CFG" "$work/new-config"
  mv "$work/made/access.lst" "$work/new-list"
  rm -rf "${work:?}/made"
}

# The contenders, each run in its own folder; all write TOLVANE.CFG and access.lst.
run_program() { "$program" <"$work/answer" >/dev/null; }
run_floor() { "$work/bin/true_floor" "$work/new-config" "$work/new-list"; }
run_earlier() { "$work/bin/upgrade_floor" "$work/new-config" "$work/new-list"; }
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

# The floor leaves the program's three files, byte for byte, or the figures mean nothing.
check_floor() {
  prepare floor
  (cd "$work/in-floor" && run_floor)
  cmp -s "$work/in-floor/TOLVANE.CFG" "$work/new-config" &&
    cmp -s "$work/in-floor/access.lst" "$work/new-list" &&
    cmp -s "$work/in-floor/TOLVANE.OLD" "$work/old" ||
    { echo "bench.sh: the floor's files are not the program's" >&2 && exit 1; }
}

# The median of the numbers on stdin, and the median of their slower half over that of their
# faster half.
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
spread() {
  tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END {
    h = int(NR / 2); if (h == 0) { print 1; exit }
    m = int((h + 1) / 2); print v[NR - h + m] / v[m] }'
}

declare -A run_by=()

# One row of the table: ITEMS items with ENDS line ends.
measure() { # ITEMS ENDS
  local n=$1 ends=$2 bytes r k c start end peak writes row
  make_config "$n" "$ends" "$work/old"
  make_output
  check_floor
  bytes=$(stat -c %s "$work/old")
  local -A took=()
  for c in "${contenders[@]}"; do took[$c]=""; done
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
  run_by[$n.$ends]=$(median <<<"${took[program]}")

  prepare program
  peak=$(cd "$work/in-program" && /usr/bin/time -f %M -o "$work/peak" "$program" <"$work/answer" \
    >/dev/null && cat "$work/peak")
  prepare program
  writes=$(cd "$work/in-program" && strace -f -o /dev/stdout -e trace=write "$program" \
    <"$work/answer" 2>/dev/null | grep -c '^[0-9]* *write(1,' || true)

  row=$(printf '%9d %5s %11d %9.2f %6.2f %9.2f %6.2f %7.2f' "$n" "$ends" "$bytes" \
    "$(awk -v t="${run_by[$n.$ends]}" 'BEGIN { print t / 1e3 }')" \
    "$(spread <<<"${took[program]}")" \
    "$(awk -v t="$(median <<<"${took[floor]}")" 'BEGIN { print t / 1e3 }')" \
    "$(spread <<<"${took[floor]}")" \
    "$(awk -v r="${run_by[$n.$ends]}" -v f="$(median <<<"${took[floor]}")" 'BEGIN { print r / f }')")
  for c in "${contenders[@]:2}"; do
    row+=$(awk -v r="${run_by[$n.$ends]}" -v t="$(median <<<"${took[$c]}")" 'BEGIN {
      printf " %9.2f %7.2f", t / 1e3, r / t }')
  done
  printf '%s %9d %9d %6d\n' "$row" "$peak" "$((bytes / 1024 + 8192))" "$writes"
}

heading=$(printf '%9s %5s %11s %9s %6s %9s %6s %7s' items ends bytes "run ms" spread "floor ms" \
  spread /floor)
for c in "${contenders[@]:2}"; do heading+=$(printf ' %9s %7s' "$c ms" "/$c"); done
printf '%s %9s %9s %6s\n' "$heading" "peak KiB" "limit" writes
for n in "${sizes[@]}"; do
  for ends in CRLF LF; do measure "$n" "$ends"; done
done
for n in "${sizes[@]}"; do
  awk -v n="$n" -v lf="${run_by[$n.LF]}" -v crlf="${run_by[$n.CRLF]}" 'BEGIN {
    printf "%9d items: LF run / CR LF run %.2f\n", n, lf / crlf }'
done
for ends in CRLF LF; do
  for ((i = 1; i < ${#sizes[@]}; i++)); do
    awk -v a="${sizes[i - 1]}" -v b="${sizes[i]}" -v ta="${run_by[${sizes[i - 1]}.$ends]}" \
      -v tb="${run_by[${sizes[i]}.$ends]}" -v e="$ends" 'BEGIN {
      if (b > a) printf "%5s %9d to %9d items: %.1f ns an added item\n", e, a, b,
        (tb - ta) * 1e3 / (b - a) }'
  done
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
