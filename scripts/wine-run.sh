#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly, in a Wine prefix of its own that is made once.
set -euo pipefail
export WINEDEBUG=-all
# No Mono or Gecko installers: the program needs neither, and they would ask on a screen.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/tollvane-wine}
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # Tests start in parallel: only one of them makes the prefix. (-o: the servers that Wine
  # leaves running must not hold the lock.)
  mkdir -p "$(dirname "$WINEPREFIX")"
  flock -o "$WINEPREFIX.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || "$0" wineboot --init' "$wine" \
    >/dev/null 2>&1 </dev/null
fi
# A wineserver that stays a little while saves seconds on each of many short runs.
"$(dirname "$wine")/wineserver" -p 30 2>/dev/null || true
exec "$wine" "$@"
