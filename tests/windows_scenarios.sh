#!/usr/bin/env bash
# The Windows app under wine, used with real mouse and keys (xdotool), one
# scenario per fresh start: values typed into write-protection rows, saved
# through the Windows "Save As" dialog as wine draws it, and the saved file
# decoded by korvex-ob and compared with the bytes the input means (worked
# out by hand, not by the app).
#
# Rows are reached by their place in the dialog: KVX-B20's grid under
# wine's default font puts WRP[0]'s value 353 px below the top of the
# window and a row every 22 px (a changed font or layout moves them, and the
# scenarios then fail on their bytes, not silently).
# Usage: windows_scenarios.sh APP_EXE KORVEX_OB VERSION
set -euo pipefail
app=$1 ob=$2 version=$3
export WINEDEBUG=-all
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; rm -rf "$work"' EXIT
# shellcheck source=tests/x_helpers.sh
source "$(dirname "$0")/x_helpers.sh"
caption="^KorvexOptionBytesConfig V${version//./\\.}\$"
failures=0

start_app() {
  wine "$app" & pid=$!
  window=$(find_window "$caption" 300) || { echo "no window"; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$window")"
  left=$X top=$Y
  shoot_when_drawn "$window" "$work/drawn.png" || return 1
  xdotool mousemove $((left + 10)) $((top + 10))
  xdotool windowfocus --sync "$window"
}
wrp_value() { # row: clicks WRP[row]'s value cell
  xdotool mousemove $((left + 200)) $((top + 353 + 22 * $1)) click 1
}
save_as() { # how (click|ctrl+s) path: saves through the Save As dialog
  if [ "$1" = click ]; then xdotool mousemove $((left + 441)) $((top + 31)) click 1; else xdotool key ctrl+s; fi
  local dialog
  dialog=$(find_window "^Save As\$") || { echo "no Save As dialog"; return 1; }
  xdotool windowfocus --sync "$dialog"
  xdotool key ctrl+a
  xdotool type --delay 10 "Z:${2//\//\\}"
  xdotool key Return
  window_gone "^Save As\$" || { echo "the Save As dialog stayed"; return 1; }
  for _ in $(seq 100); do [ -s "$2" ] && return 0; sleep 0.1; done
  echo "nothing saved at $2"; return 1
}
stop_app() {
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  pid=""
}
check() { # name file expected-bytes-12..15
  local got
  got=$("$ob" show KVX-B20 --in "$2" --json | sed -n 's/.*"bytes": "\(.*\)".*/\1/p' | cut -d' ' -f13-16)
  if [ "$got" = "$3" ]; then echo "ok   $1: WRP bytes $got"; else echo "FAIL $1: WRP bytes $got, want $3"; failures=$((failures + 1)); fi
}

# 1. The same text in consecutive rows, the last left in its open editor,
#    saved by a click on Save: sectors 0, 1 and 2 protected.
start_app
for row in 0 1; do wrp_value $row; xdotool type 0; xdotool key Return; done
wrp_value 2; xdotool type xyz
save_as click "$work/same.bin"
stop_app
check "same text in consecutive rows, editor open at Save" "$work/same.bin" "F8 FF 07 00"

# 2. The unprotected entry typed in lower case protects its sector; Ctrl+S.
start_app
wrp_value 3; xdotool key ctrl+a; xdotool type '1: no write protection'; xdotool key Return
save_as ctrl+s "$work/lower.bin"
stop_app
check "lower-case entry text" "$work/lower.bin" "F7 FF 08 00"

# 3. Escape after a Return keeps the app and the value; typing then Escape
#    leaves the row as it was.
start_app
wrp_value 1; xdotool type X; xdotool key Return Escape
wrp_value 5; xdotool type abc; xdotool key Escape
if ! kill -0 $pid 2>/dev/null; then echo "FAIL Escape after Return closed the app"; failures=$((failures + 1)); fi
save_as ctrl+s "$work/escape.bin"
stop_app
check "Escape after Return, Escape while typing" "$work/escape.bin" "FD FF 02 00"

[ $failures = 0 ] || { echo "windows scenarios: $failures failed"; exit 1; }
echo "windows scenarios: all passed"
