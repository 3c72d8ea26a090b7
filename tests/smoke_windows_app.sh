#!/usr/bin/env bash
# The Windows app under wine on Xvfb: its window is found by its caption and
# photographed; the About entry of its system menu is chosen (sysmenu_probe
# sends WM_SYSCOMMAND as a click on the entry does) and the About box comes
# up; Escape closes the About box, Escape again the app, which ends with 0.
# Usage: smoke_windows_app.sh APP_EXE PROBE_EXE VERSION [SCREENSHOT]
set -euo pipefail
app=$1 probe=$2 version=$3 shot=${4:-windows-app.png}
export WINEDEBUG=-all
wine "$app" & pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
fail() { echo "windows smoke: $*" >&2; import -window root "${shot%.png}-failure.png" 2>/dev/null || true; exit 1; }
# shellcheck source=tests/x_helpers.sh
source "$(dirname "$0")/x_helpers.sh"
caption="KorvexOptionBytesConfig V$version"
window=$(find_window "^${caption//./\\.}\$" 300) || fail "no window with the caption '$caption'"
sleep 2
import -window root "$shot"
echo "screenshot: $shot"
wine "$probe" "$caption" || fail "the About entry of the system menu did not bring up the About box"
about=$(find_window "^About KorvexOptionBytesConfig\$") || fail "the About box is not on the screen"
xdotool windowfocus "$about" 2>/dev/null || true
sleep 0.3
xdotool key Escape
sleep 1
xdotool search --onlyvisible --name "^About KorvexOptionBytesConfig\$" >/dev/null 2>&1 && fail "Escape did not close the About box"
xdotool windowfocus "$window" 2>/dev/null || true
sleep 0.3
xdotool key Escape
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && fail "Escape did not close the app"
wait $pid || fail "the app ended with status $?"
echo "windows app: About from the system menu, closed with Escape, status 0"
