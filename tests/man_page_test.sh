#!/usr/bin/env bash
# The manual page renders without a warning, names the program's version, and its SYNOPSIS and
# OPTIONS name exactly the options that --help lists.
# Usage: man_page_test.sh PROGRAM PAGE
set -euo pipefail
program=$1
page=$2
fail() {
  echo "FAIL: $*"
  exit 1
}

warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns about $page: $warnings"

# Plain text, unhyphenated lines long enough that no option is broken.
text=$(groff -man -Tascii -P-cbou -rHY=0 -rLL=200n "$page")
options() { grep -o -- '--[a-z][a-z-]*' | sort -u; }
in_help=$("$program" --help | options)
in_page=$(awk '/^[A-Z]/ { section = $0 } section ~ /^(SYNOPSIS|OPTIONS)$/' <<<"$text" | options)
[ -n "$in_help" ] || fail "--help lists no option"
[ "$in_help" = "$in_page" ] || fail "--help lists [${in_help//$'\n'/ }], the page [${in_page//$'\n'/ }]"

version=$("$program" --version | head -n 1)
grep -qF -- "$version" <<<"$text" || fail "the page does not name '$version'"
echo "ok: $page"
