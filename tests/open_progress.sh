#!/usr/bin/env bash
# Opening a file that takes a while to read, with real input: the file is a
# FIFO that this script feeds, so the reading lasts exactly as long as the
# script wants. The progress box comes up with the window still drawn;
# Escape (Cancel) on it opens nothing and leaves the app usable at once,
# although the source never ends. Fed to its end, a file opens as usual.
# Usage: open_progress.sh APP KORVEX_OB VERSION SCREENSHOT
set -euo pipefail
app=$1
ob=$2
version=$3
shot=$4
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; exec 3>&- 4>&-; rm -rf "$work"' EXIT
fail() { echo "open_progress: $*" >&2; import -window root "${shot%.png}-failure.png" 2>/dev/null || true; exit 1; }
# shellcheck source=tests/x_helpers.sh
source "$(dirname "$0")/x_helpers.sh"
caption="KorvexOptionBytesConfig V${version//./\\.}"
printf ':020000040800F2\r\n:0400000001020304F2\r\n:00000001FF\r\n' > "$work/fw.hex"
"$ob" merge "$work/fw.hex" KVX-B20 -o "$work/prod.hex" >/dev/null

# 1. Cancel: the source stays open and never ends.
mkfifo "$work/stuck.hex"
"$app" "$work/stuck.hex" & pid=$!
exec 3>"$work/stuck.hex"  # returns once the app has opened it
head -n 1 "$work/prod.hex" >&3
box=$(find_window "^Opening$") || fail "no progress box while the file was being read"
main=$(find_window "^$caption\$") || fail "no main window while the file was being read"
shoot_when_drawn "$main" "$shot" || fail "the main window was not drawn while the file was being read"
focus_window "$box" 2>/dev/null || true
xdotool key Escape
window_gone "^Opening$" || fail "Escape on the progress box did not end it"
find_window "^$caption\$" >/dev/null || fail "after Cancel the caption names a file"
echo "cancelled: nothing opened, the window usable"
# The app takes input at once: Escape closes it.
focus_window "$main" 2>/dev/null || true
xdotool key Escape
wait_ended $pid || fail "the app did not take Escape after the cancelled open"
wait $pid || fail "the app ended with status $?"
pid=""
exec 3>&-

# 2. Fed to its end while the box is up: the file opens.
mkfifo "$work/slow.hex"
"$app" "$work/slow.hex" & pid=$!
exec 4>"$work/slow.hex"
head -n 1 "$work/prod.hex" >&4
find_window "^Opening$" >/dev/null || fail "no progress box while the file was being read"
tail -n +2 "$work/prod.hex" >&4
exec 4>&-
window_gone "^Opening$" || fail "the progress box stayed after the file ended"
find_window "^$caption - slow\.hex\$" >/dev/null || fail "the file fed to its end did not open"
notice=$(find_window "^KorvexOptionBytesConfig$") || fail "no notice about the firmware in slow.hex"
echo "fed to its end: slow.hex opened"
stop_process $pid || fail "the app did not end when told to"
pid=""
