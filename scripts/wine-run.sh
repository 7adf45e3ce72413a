#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly, in a Wine prefix of its own.
set -euo pipefail
export WINEDEBUG=-all
# No Mono or Gecko installers: the program needs neither, and they would ask on a screen.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/tollvane-wine}
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
server=$(dirname "$wine")/wineserver
mkdir -p "$(dirname "$WINEPREFIX")"

# Wine's server and services outlive the program. Start them here, away from the caller's
# output, or they would hold its pipe open; one caller at a time, as tests run in parallel
# (-o: the servers must not hold the lock either). The server stays 30 s after the last
# program, which saves seconds on each of many short runs.
flock -o "$WINEPREFIX.lock" sh -c '"$0" -p 30; "$1" wineboot' "$server" "$wine" \
  </dev/null >/dev/null 2>&1 || true
exec "$wine" "$@"
