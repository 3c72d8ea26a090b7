#!/usr/bin/env bash
# Runs a GUI test on the current X display, or on a private Xvfb when there
# is none (CI), of KORVEX_SCREEN pixels (default 1280x1024). Dconf and overlay scroll bars are kept out of the way,
# and the fonts are those of fonts.conf beside this script.
#
# The private server picks a free display number itself (-displayfd), which
# is safe when several of these run at once; xvfb-run -a is not: two of them
# can choose the same number, and one test then loses its display midway.
export GSETTINGS_BACKEND=memory GTK_OVERLAY_SCROLLING=0
FONTCONFIG_FILE=$(realpath "$(dirname "$0")/fonts.conf")
export FONTCONFIG_FILE
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$@"
fi
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "${KORVEX_SCREEN:-1280x1024}x24" -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>"$work/xvfb.log" &
server=$!
# The server is told to end, and killed when it has not within 5 s: an
# Xvfb told to end has been seen still running minutes later, which held
# this script for ever. Its output goes nowhere, so that a server left
# running never holds the pipe of whoever reads this script's output.
stop_server() {
  kill "$server" 2>/dev/null
  timeout 5 tail --pid="$server" -f /dev/null 2>/dev/null  # returns when it has ended
  kill -KILL "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap stop_server EXIT
# The server writes its number once it accepts connections (up to 30 s).
for _ in $(seq 300); do
  [ -s "$work/display" ] && grep -q $'\n' "$work/display" && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
number=$(tr -dc '0-9' < "$work/display")
if [ -z "$number" ]; then
  echo "with_display: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=:$number
"$@"
status=$?
# What the server said, for a test that failed (a lost display shows here).
if [ $status -ne 0 ] && [ -s "$work/xvfb.log" ]; then
  echo "with_display: Xvfb on :$number said:" >&2
  cat "$work/xvfb.log" >&2
fi
exit $status
