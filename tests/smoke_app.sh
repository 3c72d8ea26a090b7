#!/usr/bin/env bash
# Starts the real app, finds its window by caption, takes a screenshot and
# closes it with Escape; the app must end with status 0.
set -euo pipefail
app=$1
shot=${2:-smoke.png}
"$app" & pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
window=""
for _ in $(seq 100); do
  window=$(xdotool search --name "^KorvexOptionBytesConfig V1.0.0$" 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no window with the app's caption appeared"; exit 1; }
sleep 1
import -window "$window" "$shot"
echo "screenshot: $shot"
# No window manager under Xvfb: point at the window, focus it, press a real key.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 20)) $((Y + 20))
xdotool windowfocus "$window" 2>/dev/null || true
xdotool key Escape
for _ in $(seq 50); do
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
if kill -0 $pid 2>/dev/null; then echo "Escape did not close the app"; exit 1; fi
wait $pid
echo "app closed with status 0"
