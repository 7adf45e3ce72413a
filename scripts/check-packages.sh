#!/usr/bin/env bash
# Builds both packages and checks what an operator gets from them: the .deb's metadata, its
# program's version and that it carries its C++ runtime, its manual page rendering without a
# warning; the zip's .exe and CR LF README.
# Needs the Debian packages dpkg-dev, file, groff-base, unzip and g++-mingw-w64-x86-64.
set -euo pipefail
cd "$(dirname "$0")/.."
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

version=$(sed -n 's/^project(tollvane-upgrade VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"
cmake --workflow --preset package
cmake --workflow --preset package-windows
deb=build/package/tollvane-upgrade_${version}_amd64.deb
zip=build/package-windows/tollvane-upgrade-${version}-win64.zip
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

dpkg-deb -I "$deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb is not version $version"
dpkg-deb -x "$deb" "$scratch"
for f in usr/share/man/man1/tollvane-upgrade.1.gz usr/share/doc/tollvane-upgrade/README.md; do
  [ -f "$scratch/$f" ] || fail "$deb has no /$f"
done

program=$scratch/usr/bin/tollvane-upgrade
[ "$("$program" --version)" = "tollvane-upgrade $version" ] || fail "the packaged --version"
# A static program makes ldd say "not a dynamic executable" and exit 1, or "statically linked".
libraries=$(ldd "$program" 2>&1 || true)
echo "ldd: $libraries"
! grep -qE 'libstdc\+\+|libgcc_s' <<<"$libraries" || fail "the program needs the C++ runtime"

# groff's warnings go to standard error: any is a failure.
zcat "$scratch/usr/share/man/man1/tollvane-upgrade.1.gz" | groff -man -ww -z 2>"$scratch/groff.err"
[ ! -s "$scratch/groff.err" ] || fail "the manual page: $(cat "$scratch/groff.err")"

unzip -l "$zip" | tee "$scratch/zip.list"
grep -q '/tollvane-upgrade\.exe$' "$scratch/zip.list" || fail "$zip has no tollvane-upgrade.exe"
unzip -p "$zip" '*/README.txt' >"$scratch/README.txt"
if [ ! -s "$scratch/README.txt" ] || grep -qv $'\r$' "$scratch/README.txt"; then
  fail "$zip: README.txt is missing or has lines without CR LF"
fi
echo "packages ok: $deb ($(stat -c %s "$deb") bytes), $zip ($(stat -c %s "$zip") bytes)"
