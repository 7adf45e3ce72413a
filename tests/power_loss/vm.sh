# shellcheck shell=bash
# Boots the power-loss VMs; sourced by record.sh and check.sh, with $work the directory that
# initramfs.sh filled.
#
#   boot_vm CONSOLE SECONDS ARG...   the disks' arguments, from the *_disk functions below
#
# The guest powers itself off; one that has not by SECONDS is killed, and boot_vm fails.
# CONSOLE is a file, or "stdio" for an interactive guest.

# A disk the guest finds by its serial: file nodes under a raw node, on virtio-blk.
raw_disk() {
  local serial=$1 file=$2 read_only=$3
  printf '%s\n' -blockdev "driver=file,node-name=${serial}-file,filename=$file,read-only=$read_only" \
    -blockdev "driver=raw,node-name=$serial,file=${serial}-file,read-only=$read_only" \
    -device "virtio-blk-pci,drive=$serial,serial=$serial"
}

# The recorded disk: every write and flush the guest sends goes to LOG as well. The guest sees a
# write-back cache, so that its flushes reach the log; the log's count of entries is rewritten
# after each one, so that the writes after the last flush are counted too.
logged_disk() {
  local serial=$1 image=$2 log=$3
  printf '%s\n' -blockdev "driver=file,node-name=${serial}-image,filename=$image" \
    -blockdev "driver=file,node-name=${serial}-log,filename=$log" \
    -blockdev "driver=blklogwrites,node-name=$serial,file=${serial}-image,log=${serial}-log,log-sector-size=512,log-super-update-interval=1" \
    -device "virtio-blk-pci,drive=$serial,serial=$serial,write-cache=on"
}

boot_vm() {
  local console=$1 seconds=$2
  shift 2
  local serial=(-serial "file:$console" -monitor none) input=/dev/null foreground=()
  [[ $console == stdio ]] && serial=(-serial mon:stdio) input=/dev/stdin foreground=(--foreground)
  timeout "${foreground[@]}" --kill-after=10 "$seconds" qemu-system-x86_64 \
    -accel tcg,thread=multi -smp 2 -m 1G -nographic -nodefaults -no-reboot "${serial[@]}" \
    -kernel "$work/vmlinuz" -initrd "$work/initramfs.cpio" \
    -append "console=ttyS0 panic=-1 quiet" \
    "$@" <"$input"
}
