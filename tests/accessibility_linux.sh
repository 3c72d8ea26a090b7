#!/usr/bin/env bash
# The Linux app as a screen reader meets it: on a session bus of its own
# with the accessibility bus on, the app is used with real X input
# (xdotool) and read from another process over AT-SPI
# (accessibility_tree.py): RDP stepped to level 1 with the keys in its
# editor, "0" typed into WRP[2], BOR_LEV's name clicked. Every line of the
# grid must then read as meant (a11y_expected: names, values, the changed
# rows and titles, the selection and focus), the chooser must be named by
# its label, the open editor by its row, and a listener started before the input must have heard the
# selection, the text and the description change as they happened.
# Usage: accessibility_linux.sh APP KORVEX_OB   (under with_display.sh)
set -euo pipefail
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${KORVEX_A11Y_BUS:-}" ]; then
  KORVEX_A11Y_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
app=$1 ob=$2
here=$(dirname "$0")
reader=$here/accessibility_tree.py
work=$(mktemp -d)
layout=$work/layout.txt
listener=""
pid=""
trap 'for p in $listener $pid; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
# shellcheck source=tests/x_helpers.sh
source "$here/x_helpers.sh"
fail() { echo "accessibility: $*" >&2; import -window root "$work/failure.png" 2>/dev/null || true; exit 1; }
place() { layout_place "$layout" "$1" "${2:-}"; }
click() {
  wait_until 100 place "$1" "$2" >/dev/null || fail "no $1 $2 on the screen"
  # shellcheck disable=SC2046
  xdotool mousemove $(layout_middle "$layout" "$1" "$2") click 1
}

KORVEX_LAYOUT_REPORT=$layout "$app" & pid=$!
window=$(find_window '^KorvexOptionBytesConfig V' 300) || fail "no window"
shoot_when_drawn "$window" "$work/drawn.png" || fail "the window was not drawn"
wait_file "$layout" || fail "no layout report"

# The app registers on the accessibility bus as its window comes up.
wait_until 300 "$reader" --present korvex-obconfig 2>/dev/null || fail "the app is not on the accessibility bus"
"$reader" --events korvex-obconfig > "$work/events" & listener=$!
wait_until 300 grep -q '^listening$' "$work/events" || fail "the listener did not start"

click value RDP
wait_until 100 place focus editor >/dev/null || fail "a click on RDP's value opened no editor"
xdotool key Down Return
click value "WRP[2]"
wait_until 100 place focus editor >/dev/null || fail "a click on WRP[2]'s value opened no editor"
xdotool type 0
# The open editor, which has the keys, is named by its row.
editing=$("$reader" korvex-obconfig) || fail "the accessibility tree could not be read"
grep -Eq '^[0-9]+ \| text \| WRP\[2\] \| 0 \| [^|]*focused' <<<"$editing" ||
  { grep -E 'focused|WRP\[2\]' <<<"$editing" >&2; fail "the open editor with the keys is not named WRP[2]"; }
echo "ok   the open editor is named by its row"
xdotool key Return
click name BOR_LEV
wait_until 100 place selected BOR_LEV >/dev/null || fail "a click on BOR_LEV's name did not select it"

heard() { grep -qF -- "$1" "$work/events"; }
for event in "object:state-changed:selected | BOR_LEV | 1" "object:state-changed:focused | BOR_LEV | 1" \
             "object:text-changed:insert | RDP | 0 | 0x55: level 1, read protection active" \
             "object:property-change:accessible-description | RDP |" \
             "object:text-changed:insert | WRP[2] | 0 | 0"; do
  wait_until 100 heard "$event" || { cat "$work/events" >&2; fail "no event '$event' was heard"; }
done
echo "ok   the selection, the focus, the text and the description changes were heard"

tree=$("$reader" korvex-obconfig) || fail "the accessibility tree could not be read"
a11y_matches "$ob" "$tree" || fail "the grid's accessibility tree differs from what was meant (above: - meant, + read)"
echo "ok   every line reads its name, value and state ($(a11y_grid_lines <<<"$tree" | grep -c .) lines)"
grep -q '^[0-9]* | combo box | MCU: | ' <<<"$tree" || fail "the chooser is not named 'MCU:'"
echo "ok   the chooser is named by its label"
