#!/usr/bin/env bash
# The dialog, framed by a real window manager (openbox), lies on the screen
# with its title bar and borders: run for a screen size and a GDK_SCALE
# where the design size does not fit. The frame is known only after the
# window manager has framed the window, so the app fits itself again then;
# this waits (up to 10 s) for the frame to lie inside the screen.
# Usage: fit_wm.sh APP VERSION SCREENSHOT  (on a display with no window manager)
set -euo pipefail
app=$1
version=$2
shot=$3
# shellcheck source=tests/x_helpers.sh
source "$(dirname "$0")/x_helpers.sh"

openbox --sm-disable >/dev/null 2>&1 & wm=$!
"$app" & pid=$!
trap 'kill $pid $wm 2>/dev/null || true' EXIT
# The window manager is up once it announces itself on the root window.
wm_announced() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
wait_until 100 wm_announced || { echo "fit_wm: openbox did not start" >&2; exit 1; }

window=$(find_window "^KorvexOptionBytesConfig V${version//./\\.}$") || { echo "fit_wm: no window" >&2; exit 1; }
read -r screen_w screen_h < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
frame() {
  # Client origin and size, and the frame's left, right, top, bottom.
  local info extents
  info=$(xwininfo -id "$window") || return 1
  extents=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')
  [ -n "$extents" ] || return 1
  x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")
  w=$(awk '/Width:/ { print $2 }' <<<"$info")
  h=$(awk '/Height:/ { print $2 }' <<<"$info")
  IFS=, read -r left right top bottom <<<"$extents"
}
inside() {
  frame || return 1
  [ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] &&
    [ $((x + w + right)) -le "$screen_w" ] && [ $((y + h + bottom)) -le "$screen_h" ]
}
wait_until 100 inside || true
shoot_when_drawn root "$shot" || true
if ! inside; then
  echo "fit_wm: the framed dialog reaches past the ${screen_w}x${screen_h} screen:" \
       "frame from $((x - left)),$((y - top)) to $((x + w + right)),$((y + h + bottom))" >&2
  exit 1
fi
echo "framed dialog from $((x - left)),$((y - top)) to $((x + w + right)),$((y + h + bottom)) on ${screen_w}x${screen_h}" \
     "(GDK_SCALE=${GDK_SCALE:-1})"
