#!/usr/bin/env bash
# The Windows app under wine on Xvfb, with real keys: its window is found by
# its caption and photographed; Alt+Space opens its system menu, Up and
# Return choose the last entry, "About KorvexOptionBytesConfig...", and the
# About box comes up; Escape closes the About box, Escape again the app,
# which must end with status 0.
# Usage: smoke_windows_app.sh APP_EXE VERSION [SCREENSHOT]
set -euo pipefail
app=$1 version=$2 shot=${3:-windows-app.png}
# shellcheck source=tests/wine_prefix.sh
source "$(dirname "$0")/wine_prefix.sh"
wine_prefix_for_tests "$(dirname "$app")/.."
wine "$app" & pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
fail() { echo "windows smoke: $*" >&2; import -window root "${shot%.png}-failure.png" 2>/dev/null || true; exit 1; }
# shellcheck source=tests/x_helpers.sh
source "$(dirname "$0")/x_helpers.sh"
caption="KorvexOptionBytesConfig V$version"
window=$(find_window "^${caption//./\\.}\$" 300) || fail "no window with the caption '$caption'"
# Nothing below waits a fixed time: each step waits for what it needs (the
# window drawn, the focus moved, a menu or box shown or gone), with a timeout
# that only matters when something is broken.
shoot_when_drawn root "$shot" || fail "the window was not drawn"
echo "screenshot: $shot"
focus_window "$window" 2>/dev/null || true
xdotool key alt+space
shoot_when_changed "$shot" "${shot%.png}-system-menu.png" || fail "Alt+Space showed no system menu"
xdotool key Up Return
about=$(find_window "^About KorvexOptionBytesConfig\$") || fail "the system menu's last entry did not bring up the About box"
echo "About box from the system menu: shown"
# No window manager: the X focus goes to the window, as a window manager
# gives it on a click, and wine makes that window the active one; the
# pointer rests on it too. Then Escape closes it.
click_into() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + 10)) $((Y + 10))
  focus_window "$1" || fail "the window $1 did not take the keyboard"
}
click_into "$about"
xdotool key Escape
wait_until 50 no_visible_window "^About KorvexOptionBytesConfig\$" || fail "Escape did not close the About box"
click_into "$window"
xdotool key Escape
wait_ended $pid || fail "Escape did not close the app"
wait $pid || fail "the app ended with status $?"
echo "windows app: About from the system menu, closed with Escape, status 0"
