#!/usr/bin/env bash
# Makes the power-loss VMs' kernel and initramfs from Debian's current kernel package, never
# installed: downloaded into the cache, unpacked there, /boot untouched.
#
#   initramfs.sh WORK PROGRAM LOG_REPLAY JUDGE
#
# Writes WORK/vmlinuz, WORK/initramfs.cpio and WORK/kernel-features (one file system a line
# that the kernel can mount). Status 3 when the kernel package cannot be had.
set -euo pipefail

work=$1 program=$2 log_replay=$3 judge=$4
here=$(cd "$(dirname "$0")" && pwd)
cache=$work/cache
mkdir -p "$cache"

# The modules the guests load; each one's dependencies come from modules.dep. The optional
# ones only some kernels have (write_features says which).
modules=(
  virtio_pci virtio_blk loop crc32c_generic crc16
  ext4 xfs btrfs vfat nls_cp437 nls_ascii nls_iso8859-1 nls_utf8 exfat
)
optional_modules=(ntfs3)

# The real tools, copied with their libraries; busybox gives the rest.
tools=(
  /usr/sbin/mkfs.ext4 /usr/sbin/e2fsck
  /usr/sbin/mkfs.xfs /usr/sbin/xfs_repair
  /usr/sbin/mkfs.btrfs /usr/bin/btrfs
  /usr/sbin/mkfs.vfat /usr/sbin/fsck.fat
  /usr/sbin/mkfs.exfat /usr/sbin/fsck.exfat
  /usr/sbin/losetup /usr/bin/dd
)

fetch_kernel() {
  local package
  package=$(apt-cache depends linux-image-amd64 2>/dev/null |
    awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
  [[ -n $package ]] || return 3
  if ! compgen -G "$cache/${package}_*.deb" >/dev/null; then
    (cd "$cache" && apt-get download "$package" >&2) || return 3
  fi
  local deb version
  deb=$(compgen -G "$cache/${package}_*.deb" | head -n 1)
  version=${package#linux-image-}
  kernel=$cache/$version
  if [[ ! -e $kernel/lib/modules/$version/modules.dep ]]; then
    rm -rf "$kernel"
    dpkg -x "$deb" "$kernel"
    busybox depmod -b "$kernel" "$version"
  fi
  modules_dir=$kernel/lib/modules/$version
  cp "$kernel/boot/vmlinuz-$version" "$work/vmlinuz"
}

# Prints the module's file and its dependencies', each after what it needs.
module_closure() {
  local line file dep
  line=$(grep -E "(^|/)${1//[-_]/[-_]}\.ko(\.[a-z]+)?:" "$modules_dir/modules.dep") || return 1
  file=${line%%:*}
  for dep in ${line#*:}; do
    module_closure "$(basename "${dep%%.ko*}")"
  done
  echo "$file"
}

add_modules() {
  local module file
  mkdir -p "$root/modules"
  {
    for module in "${modules[@]}"; do
      if grep -qE "/${module//_/[-_]}\.ko" "$modules_dir/modules.builtin"; then
        continue
      fi
      module_closure "$module" || echo "no module $module in this kernel" >&2
    done
    for module in "${optional_modules[@]}"; do
      module_closure "$module" || true
    done
  } | awk '!seen[$0]++' >"$work/module-files"
  while read -r file; do
    cp "$modules_dir/$file" "$root/modules/"
    basename "$file" >>"$root/modules/order"
  done <"$work/module-files"
}

# The file systems this kernel can mount, as the guest scripts name them.
write_features() {
  local fs
  for fs in ext4 xfs btrfs vfat exfat ntfs3; do
    if grep -q "/$fs\.ko" "$work/module-files" ||
      grep -q "/$fs\.ko" "$modules_dir/modules.builtin"; then
      echo "$fs"
    fi
  done >"$work/kernel-features"
}

# A static program has no libraries to copy: ldd says so and fails.
copy_libraries() {
  local lib
  for lib in $(ldd "$1" 2>/dev/null | grep -oE '/[^ ]+'); do
    [[ -e $root$lib ]] || cp --parents -L "$lib" "$root"
  done
}

copy_tools() {
  local file
  for file in "${tools[@]}"; do
    cp --parents -L "$file" "$root"
    copy_libraries "$file"
  done
}

add_busybox() {
  local applet
  mkdir -p "$root/bin"
  cp /bin/busybox "$root/bin/busybox"
  for applet in $(/bin/busybox --list); do
    [[ -e $root/bin/$applet ]] || ln -s busybox "$root/bin/$applet"
  done
}

build_tree() {
  root=$work/initramfs
  rm -rf "$root" "$root.cpio"
  mkdir -p "$root/opt/tollvane/bin" "$root/etc" "$root/guest"
  add_busybox
  add_modules
  copy_tools
  cp /etc/mke2fs.conf "$root/etc/" 2>/dev/null || true
  cp "$program" "$root/opt/tollvane/bin/tollvane-upgrade"
  cp "$log_replay" "$judge" "$root/opt/tollvane/bin/"
  copy_libraries "$program"
  cp "$here/guest/init" "$root/init"
  cp "$here"/guest/{lib,fs,record,check,shell} "$root/guest/"
  chmod +x "$root/init"
  (cd "$root" && find . | LC_ALL=C sort | busybox cpio -o -H newc 2>/dev/null) >"$work/initramfs.cpio"
}

fetch_kernel || exit 3
build_tree
write_features
