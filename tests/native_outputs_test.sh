#!/usr/bin/env bash
# A cross build's program, run under its emulator, gives every output the native program gives,
# byte for byte. On each input: a dry run's text and status, then a run's transcript and status,
# the files it leaves (TOLVANE.CFG, access.lst, TOLVANE.OLD) and the names in its folder. The
# inputs: the sample; 100,000 items with 8-bit bytes (shown in a UTF-8 locale) and too few or too
# many fields; LF line ends; a UTF-8 byte-order mark with CR CR LF line ends; a file already
# upgraded, which is refused.
# Usage: native_outputs_test.sh NATIVE_PROGRAM PROGRAM EXAMPLES_DIR
set -euo pipefail
native=$(realpath -m "$1")
program=$(realpath -m "$2")
examples=$3
fail() {
  echo "FAIL: $*"
  exit 1
}
[ -x "$native" ] || fail "no native program at $native: build it first (cmake --workflow --preset package)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The answer, from a file: a pipe's writer would fail once a run that reads none has ended.
printf 'y\n' >"$scratch/answer"

# The settings and items of the sample, then its marker line and notes, as they are.
sample=$examples/TOLVANE.CFG
settings() { head -n 13 "$sample"; }
rest() { sed -n '/^;/,$p' "$sample"; }

mkdir "$scratch/sample" "$scratch/many" "$scratch/lf" "$scratch/mark"
cp "$examples"/* "$scratch/sample"
{
  settings
  # Level names with UTF-8 letters, a stray Latin-1 byte and 0xFF; every 7th item cut short,
  # every 11th with a comma in its description.
  awk 'BEGIN {
    for (i = 0; i < 100000; i++) {
      fields = "," i % 5000 ",30,0,Y,N,Level " i
      if (i % 7 == 3) fields = "," i ",30"
      if (i % 11 == 5) fields = fields ", with a comma"
      printf "L\303\251v\351l\377%d%s\r\n", i, fields
    }
  }'
  rest
} >"$scratch/many/TOLVANE.CFG"
sed 's/\r$//' "$sample" >"$scratch/lf/TOLVANE.CFG"
{
  printf '\357\273\277'
  sed 's/\r$/\r\r/' "$sample"
} >"$scratch/mark/TOLVANE.CFG"

# run PROGRAM INPUT OUTPUTS LOCALE: a dry run, then a run answered Y, in a copy of the folder
# INPUT; what each gave, and what the run left, in the folder OUTPUTS.
run() {
  local program=$1 input=$2 outputs=$3 locale=$4 work=$3.folder file
  mkdir -p "$outputs" "$work"
  cp "$input"/* "$work"
  record dry-run "$program" --dry-run
  record transcript "$program"
  for file in TOLVANE.CFG access.lst TOLVANE.OLD; do
    if [ -e "$work/$file" ]; then cp "$work/$file" "$outputs/$file"; else echo absent >"$outputs/$file"; fi
  done
  ls -A "$work" >"$outputs/folder"
}
record() { # NAME COMMAND...: run in $work, answered Y; its output and status under $outputs
  local name=$1 status=0
  shift
  (cd "$work" && LC_ALL=$locale "$@" <"$scratch/answer" >"$outputs/$name" 2>&1) || status=$?
  echo "$status" >"$outputs/$name.status"
}

compared=0
differ=()
check() { # INPUT LOCALE
  run "$native" "$scratch/$1" "$scratch/native/$1" "$2"
  run "$program" "$scratch/$1" "$scratch/emulated/$1" "$2"
  local output
  for output in dry-run dry-run.status transcript transcript.status TOLVANE.CFG access.lst \
    TOLVANE.OLD folder; do
    compared=$((compared + 1))
    if ! cmp "$scratch/native/$1/$output" "$scratch/emulated/$1/$output"; then
      differ+=("$1/$output")
      diff -a "$scratch/native/$1/$output" "$scratch/emulated/$1/$output" | head -n 10 || true
    fi
  done
}
check sample C
check many C.UTF-8
check lf C
check mark C
grep -q '^Upgrade complete' "$scratch/native/sample/transcript" || fail "the native run of the sample failed"
mkdir "$scratch/upgraded"
cp "$scratch/native/sample/TOLVANE.CFG" "$scratch/upgraded"
check upgraded C
grep -q 'already a version 2.0' "$scratch/native/upgraded/transcript" ||
  fail "the native program did not refuse an upgraded file"

((${#differ[@]} == 0)) || fail "$((compared - ${#differ[@]})) of $compared outputs match; differ: ${differ[*]}"
echo "ok: $compared of $compared outputs match the native program's"
