#!/usr/bin/env bash
# Builds the packages and checks what an operator gets from them. Each .deb (amd64, and the
# cross builds' arm64 and armhf): its metadata and true architecture, its program's version (run
# under qemu-user where it is foreign) and that it carries its C++ runtime, its hardening, its
# manual page rendering without a warning, its licence, and lintian's word on it. The zip: its
# .exe, its hardening, and its README and licences for Windows in CR LF lines.
# Needs the Debian packages dpkg-dev, file, groff-base, unzip, lintian, binutils,
# g++-mingw-w64-x86-64, the cross compilers and qemu-user (scripts/install-test-packages.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

version=$(sed -n 's/^project(tollvane-upgrade VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"
changelog_version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
[ "$changelog_version" = "$version" ] ||
  fail "packaging/changelog's last entry is $changelog_version, the project $version"
# Each .deb: the preset that makes it, its Debian architecture, the ELF machine of its program,
# how it is linked (a static PIE; a plain static program where the target's C library has no
# static PIE, armhf's), and how this machine runs it.
debs=(
  "package amd64 X86-64 static-pie"
  "package-arm64 arm64 AArch64 static-pie qemu-aarch64"
  "package-armhf armhf ARM static qemu-arm -cpu cortex-a7"
)
for deb in "${debs[@]}"; do
  read -r preset _ <<<"$deb"
  cmake --workflow --preset "$preset"
done
cmake --workflow --preset package-windows
zip=build/package-windows/tollvane-upgrade-${version}-win64.zip
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Every compile of the program's own sources (compile_commands.json) had the flags of
# cmake/hardening.cmake.
compiled_with() { # DATABASE FLAG...
  local database=$1 flag
  shift
  grep '"command":' "$database" | grep -- "-c $PWD/src/" >"$scratch/commands"
  [ -s "$scratch/commands" ] || fail "$database holds no compile of src/"
  for flag in "$@"; do
    ! grep -vqF -- " $flag " "$scratch/commands" || fail "a compile in $database lacks $flag"
  done
  echo "compiled with: $* ($(wc -l <"$scratch/commands") sources)"
}
# The functions of the program's own objects (CMake's *.cpp.o or *.cpp.obj, and the link-time
# optimiser's *.ltrans.o partitions of them) that call SYMBOL, from the link map's cross
# references. Symbols that the C library defines and calls itself are in any static program:
# only a call from the program's code shows that its code was built to make it.
calls_from_own_code() { # MAP SYMBOL-REGEX
  awk -v want="^($2)\$" '
    /^Cross Reference Table/ { table = 1; next }
    !table { next }
    /^[^ ]/ { symbol = $1; $1 = "" }
    symbol ~ want && $0 ~ /\.(cpp\.obj?|ltrans\.o)( |\)|$)/ { found[symbol] = 1 }
    END { for (s in found) print s }' "$1" | sort
}
hardening_flags=(-D_FORTIFY_SOURCE=3 -fstack-protector-strong)
build_id() { readelf -nW "$1" | sed -n 's/.*Build ID: *//p'; }

check_deb() { # PRESET ARCHITECTURE MACHINE LINK [RUNNER...]
  local preset=$1 architecture=$2 machine=$3 link=$4
  shift 4
  local build=build/$preset root=$scratch/$architecture
  local deb=$build/tollvane-upgrade_${version}_$architecture.deb
  [ -f "$deb" ] || fail "$preset made no $deb"
  dpkg-deb -I "$deb"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb is not version $version"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] || fail "$deb is not for $architecture"
  mkdir "$root"
  dpkg-deb -x "$deb" "$root"
  local f
  for f in usr/share/man/man1/tollvane-upgrade.1.gz usr/share/doc/tollvane-upgrade/README.md \
    usr/share/doc/tollvane-upgrade/copyright usr/share/doc/tollvane-upgrade/changelog.gz; do
    [ -f "$root/$f" ] || fail "$deb has no /$f"
  done

  local program=$root/usr/bin/tollvane-upgrade
  readelf -hW "$program" >"$root.header"
  grep -qE "^ *Machine: .*$machine\$" "$root.header" ||
    fail "the $architecture program is not for $machine"
  # --version as GNU programs give it: the name and version, then the copyright and the licence.
  "$@" "$program" --version >"$root.version"
  [ "$(head -n 1 "$root.version")" = "tollvane-upgrade $version" ] || fail "the packaged --version"
  grep -q '^Copyright (C) [0-9]\{4\} ' "$root.version" || fail "--version has no copyright line"
  grep -q '^License MIT' "$root.version" || fail "--version names no licence"
  grep -q '^License: Expat$' "$root/usr/share/doc/tollvane-upgrade/copyright" ||
    fail "the copyright file grants no Expat licence"
  # ldd runs the program's loader, which only a native program has: a static program makes it
  # say "not a dynamic executable" and exit 1, or "statically linked". A foreign program's
  # libraries are what its dynamic section needs (below).
  if (($# == 0)); then
    local libraries
    libraries=$(ldd "$program" 2>&1 || true)
    echo "ldd: $libraries"
    ! grep -qE 'libstdc\+\+|libgcc_s' <<<"$libraries" || fail "the program needs the C++ runtime"
  fi

  # The packaged program is the build's, stripped: the same build ID. Its ELF headers: static (no
  # interpreter, no library), full RELRO (a GNU_RELRO segment, relocations bound now). A static
  # PIE is of type DYN and binds its own relocations at start-up; a plain static program (EXEC)
  # has none to bind, and no dynamic section.
  local packaged_id flags
  packaged_id=$(build_id "$program")
  [ -n "$packaged_id" ] && [ "$packaged_id" = "$(build_id "$build/tollvane-upgrade")" ] ||
    fail "the packaged program is not $build/tollvane-upgrade"
  readelf -lW "$program" >"$root.segments"
  ! grep -q 'INTERP' "$root.segments" || fail "the program asks for a dynamic loader"
  grep -qE '^ *GNU_RELRO ' "$root.segments" || fail "the program has no GNU_RELRO segment"
  readelf -dW "$program" >"$root.dynamic"
  ! grep -q '(NEEDED)' "$root.dynamic" || fail "the program needs a shared library"
  if [ "$link" = static-pie ]; then
    grep -qE '^ *Type: +DYN ' "$root.header" || fail "the program is not position-independent"
    grep -qE '\(FLAGS\) +BIND_NOW|\(FLAGS_1\) +Flags: .*\bNOW\b' "$root.dynamic" ||
      fail "the program's relocations are not bound at start-up (-z now)"
    flags=$(grep -oE '\(FLAGS(_1)?\) .*' "$root.dynamic" | tr -s ' ' | paste -sd ';')
  else
    grep -qE '^ *Type: +EXEC ' "$root.header" || fail "the program is not a plain executable"
    grep -q 'no dynamic section' "$root.dynamic" || fail "a static program with a dynamic section"
    flags="no dynamic section"
  fi
  echo "ELF ($architecture): $machine, build ID $packaged_id, $link, GNU_RELRO, $flags"
  compiled_with "$build/compile_commands.json" "${hardening_flags[@]}" -fstack-clash-protection
  local map=$build/tollvane-upgrade.map canary checked
  canary=$(calls_from_own_code "$map" __stack_chk_fail)
  checked=$(calls_from_own_code "$map" '__[a-z0-9_]+_chk')
  [ -n "$canary" ] || fail "no code of the program checks a stack canary ($map)"
  [ -n "$checked" ] || fail "no code of the program calls a checked C library function ($map)"
  echo "the program's own code calls: $canary $(paste -sd ' ' <<<"$checked")"

  # groff's warnings go to standard error: any is a failure.
  zcat "$root/usr/share/man/man1/tollvane-upgrade.1.gz" | groff -man -ww -z 2>"$root.groff"
  [ ! -s "$root.groff" ] || fail "the manual page: $(cat "$root.groff")"

  # Debian's checks: no error and no warning (packaging/lintian-overrides and
  # lintian-overrides-static say why for the one tag each overrides); info and pedantic tags are
  # shown, not failed.
  local status=0
  lintian --display-info --pedantic --fail-on error,warning "$deb" >"$root.lintian" 2>&1 ||
    status=$?
  sed 's/^/lintian: /' "$root.lintian"
  ((status == 0)) && ! grep -qE '^[EW]: ' "$root.lintian" || fail "lintian: an error or a warning"
  echo "$deb: ok ($(stat -c %s "$deb") bytes)"
}
for deb in "${debs[@]}"; do
  # shellcheck disable=SC2086 # the fields, and the runner's words
  check_deb $deb
done

unzip -l "$zip" | tee "$scratch/zip.list"
grep -q '/tollvane-upgrade\.exe$' "$scratch/zip.list" || fail "$zip has no tollvane-upgrade.exe"
# The README and the licences, for Windows: CR LF lines.
for text in README.txt LICENSE.txt; do
  unzip -p "$zip" "*/$text" >"$scratch/$text"
  if [ ! -s "$scratch/$text" ] || grep -qv $'\r$' "$scratch/$text"; then
    fail "$zip: $text is missing or has lines without CR LF"
  fi
done
grep -q 'tollvane-upgrade.exe --dry-run' "$scratch/README.txt" || fail "README.txt is not for Windows"
for carried in 'MIT License' MinGW-w64 libstdc++ libgcc libssp 'GCC RUNTIME LIBRARY EXCEPTION'; do
  grep -qF "$carried" "$scratch/LICENSE.txt" || fail "LICENSE.txt does not name $carried"
done

# The zip's .exe is the build's, stripped: the same sections (strip gives a PE file a new time
# stamp). The loader randomises where it goes (64-bit) and runs none of its data; its code was
# built with the canary.
exe=build/package-windows/tollvane-upgrade.exe
unzip -p "$zip" '*/tollvane-upgrade.exe' >"$scratch/packaged.exe"
x86_64-w64-mingw32-strip -o "$scratch/stripped.exe" "$exe"
sections() { x86_64-w64-mingw32-objdump -s "$1" | tail -n +3; }
cmp -s <(sections "$scratch/packaged.exe") <(sections "$scratch/stripped.exe") ||
  fail "the zip's .exe is not $exe"
x86_64-w64-mingw32-objdump -p "$scratch/packaged.exe" >"$scratch/pe"
for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
  grep -qE "^[[:space:]]+$flag\$" "$scratch/pe" || fail "the .exe lacks $flag"
done
echo "PE: HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT"
compiled_with build/package-windows/compile_commands.json "${hardening_flags[@]}"
[ -n "$(calls_from_own_code "$exe.map" __stack_chk_fail)" ] ||
  fail "no code of the .exe checks a stack canary ($exe.map)"
echo "the .exe's own code calls: __stack_chk_fail"
echo "packages ok: the .deb for amd64, arm64 and armhf, $zip ($(stat -c %s "$zip") bytes)"
