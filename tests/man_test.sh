#!/usr/bin/env bash
# The man pages: groff finds nothing to warn about, and every command and
# option that the programs' --help lists is in their page.
# Usage: man_test.sh KORVEX_OB KORVEX_OBCONFIG PAGE_FOLDER
set -uo pipefail
ob=$1 app=$2 pages=$3
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

for page in "$pages"/korvex-ob.1 "$pages"/korvex-obconfig.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

# In a macro line (a heading, a term, the synopsis; not an example).
# "--strict-json" is written "\-\-strict\-json" in troff.
in_page() { sed 's/\\-/-/g' "$1" | grep -E '^\.' | grep -qF -- "$2"; }
options_of() { "$@" --help | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | sed 's/^[ ,]//' | sort -u; }

commands=$("$ob" __complete commands)
[ -n "$commands" ] || fail "korvex-ob listed no commands"
for command in $commands; do
  in_page "$pages/korvex-ob.1" ".BI $command" || in_page "$pages/korvex-ob.1" ".B $command" ||
    fail "korvex-ob.1 lacks the command $command"
  for option in $(options_of "$ob" "$command"); do
    in_page "$pages/korvex-ob.1" "$option" || fail "korvex-ob.1 lacks $option of $command"
  done
done
for option in $(options_of "$app"); do
  in_page "$pages/korvex-obconfig.1" "$option" || fail "korvex-obconfig.1 lacks $option"
done
[ "$failures" -eq 0 ] && echo "man pages: no warnings; every command and option is described"
[ "$failures" -eq 0 ]
