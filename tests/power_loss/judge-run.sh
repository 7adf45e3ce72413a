#!/usr/bin/env bash
# Judges one recording from its checked slices: prints its row of the table and keeps each
# broken state under FAILED/FS-SCENARIO with the log, the state's id, why, and a command that
# rebuilds and mounts it.
#
#   judge-run.sh RUN FAILED
#
# with LOG_REPLAY in the environment. A state is broken when a judge says broken, when no repair
# makes it mountable, when it holds everything the program had flushed before it said "Upgrade
# complete!" (after-end 1, and exit 0 or those words) and is not the new set, or when a rerun
# does not leave the new set. Status 1 with a broken state, 2 with a result it cannot read or
# when the program did not exit 0 in the VM.
set -euo pipefail

run=$1 failed=$2
here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$run")
status=$(cat "$run/out/status")
# What the run promised: exit 0, or the words on the screen.
said=0
[[ $status == 0 ]] || grep -qE '(Upgrade|Undo) complete!' "$run/out/transcript" && said=1
. "$run/geometry"
fs=$(sed -n 's/^fs=//p' "$run/job/params")
type=$fs
[[ $fs == fat16 ]] && type=vfat

# One line per state: id, its slice, its line there, and the reasons it is broken, if any; a
# state without exactly one result, or a line that is none, gives "error".
evaluate() {
  local slice
  for slice in "$run"/slice-???; do
    awk -F '\t' -v said="$said" -v slice="$slice" '
      FNR == NR { after_end[$1] = $2; next }
      function bad(verdict) { return verdict !~ /^(old|new)$/ }
      {
        delete v
        for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = substr($i, length(kv[1]) + 2) }
        if (!($1 in after_end) || seen[$1]++ || !("raw" in v) || !("fsck" in v) ||
            !("clean" in v) || !("check" in v) || !("final" in v) || !("kernel" in v) || v["raw"] ~ /^judge-error/ ||
            v["fsck"] ~ /^judge-error/ || v["clean"] ~ /^judge-error/) {
          gsub(/\t/, " ")
          printf "%s\t%s\t%d\terror: %s\n", $1, slice, FNR, $0; next
        }
        promised = after_end[$1] == 1 && said ? " after \"Upgrade complete!\"" : ""
        reasons = ""
        if (bad(v["raw"]) || (promised && v["raw"] != "new")) reasons = reasons "raw: " v["raw"] promised "; "
        if (bad(v["fsck"]) || (promised && v["fsck"] != "new")) reasons = reasons "after fsck: " v["fsck"] promised "; "
        # A rerun the kernel stopped with an error in a file system that its own fsck calls clean,
        # before and after, where nothing was lost: the program cannot mend what no tool sees
        # (exFAT: an entry set torn across two sectors). Kept and counted, not a program fault.
        refused = v["clean"] != "new" && v["kernel"] == "fs-error" && v["final"] == "0" &&
                  v["check"] == "0" && reasons == ""
        if (refused) reasons = reasons "kernel refused the rerun: " v["clean"] " (exit " v["rerun"] "); "
        else if (v["clean"] != "new") reasons = reasons "after rerun: " v["clean"] " (exit " v["rerun"] "); "
        # The rerun worked on a repaired or recovered disk: what it leaves must check clean.
        if (v["final"] != "0") reasons = reasons "after rerun: fsck " v["final"] "; "
        if (v["check"] != "0") reasons = reasons "unclean fsck " v["check"] "; "
        printf "%s\t%s\t%d\t%s\n", $1, slice, FNR, reasons
      }
      END {
        for (id in after_end) if (!(id in seen)) printf "%s\t%s\t0\terror: no result\n", id, slice
      }' <(awk '{ print $1 "\t" $2 }' "$slice") "$slice.out/results"
  done
}

# states.tsv: the id, why it is broken, a command that rebuilds and mounts it on the host, and
# one that boots it in a VM with a shell (for a file system the host cannot mount).
keep_failed() {
  local id=$1 slice=$2 line=$3 reasons=$4 dir=$failed/$name
  if [[ ! -e $dir ]]; then
    mkdir -p "$dir"
    cp "$run/data.log" "$dir/data.log"
    cp -r "$run/expected" "$dir/expected"
    cat <(grep '^fs=' "$run/job/params") "$run/geometry" >"$dir/params"
  fi
  cp "$slice.out/fsck/$line.log" "$dir/$(echo "$id" | tr ':' '_').log" 2>/dev/null || true
  printf '%s\t%s\t%s build %s %s /tmp/state.img --size %s && mount -o loop,offset=%s,sizelimit=%s -t %s /tmp/state.img /mnt\t%s %s %s\n' \
    "$id" "$reasons" "$LOG_REPLAY" "$dir/data.log" "$id" "$disk_bytes" "$part_offset" \
    "$fs_bytes" "$type" "$here/shell.sh" "$dir" "$id" >>"$dir/states.tsv"
}

states=0 raw=0 fsck=0 rerun=0 refused=0 unclean=0 errors=0
while IFS=$'\t' read -r id slice line reasons; do
  [[ $reasons == error:* ]] && errors=$((errors + 1)) || states=$((states + 1))
  [[ $reasons == *"raw: "* ]] && raw=$((raw + 1))
  [[ $reasons == *"after fsck: "* ]] && fsck=$((fsck + 1))
  [[ $reasons == *"after rerun: "* ]] && rerun=$((rerun + 1))
  [[ $reasons == *"kernel refused"* ]] && refused=$((refused + 1))
  [[ $reasons == *"unclean fsck"* ]] && unclean=$((unclean + 1))
  if [[ $reasons == error:* || $reasons == *"raw: "* || $reasons == *"after fsck: "* ||
    $reasons == *"after rerun: "* || $reasons == *"kernel refused"* ]]; then
    keep_failed "$id" "$slice" "$line" "$reasons"
  fi
done < <(evaluate)

((states == $(wc -l <"$run/states"))) || errors=$((errors + 1))
# The states of a run that did not complete test nothing of the upgrade: the host's did.
[[ $status == 0 ]] || errors=$((errors + 1))
printf '%-26s %6s %7s %10s %12s %12s %8s %8s %6s\n' "$name" "$status" "$states" "$raw" "$fsck" \
  "$rerun" "$refused" "$unclean" "$errors"
((errors == 0)) || exit 2
((raw + fsck + rerun == 0)) || exit 1
