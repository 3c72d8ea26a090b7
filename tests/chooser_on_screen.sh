#!/usr/bin/env bash
# The Save As and Open choosers lie wholly on a screen smaller than the size
# the toolkit gives them, with no window manager to move them: run on an
# 800x600 display (KORVEX_SCREEN). Each is opened by its key (Ctrl+S,
# Ctrl+O), photographed once drawn, and closed with Escape.
# Usage: chooser_on_screen.sh APP VERSION FOLDER_FOR_SCREENSHOTS
set -euo pipefail
app=$1
version=$2
shots=$3
# shellcheck source=tests/x_helpers.sh
source "$(dirname "$0")/x_helpers.sh"
fail() { echo "chooser_on_screen: $*" >&2; exit 1; }

"$app" & pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
window=$(find_window "^KorvexOptionBytesConfig V${version//./\\.}$") || fail "no window"
read -r screen_w screen_h < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')

# "X Y W H" of window $1 as the X server has it.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}
inside_screen() {
  local x y w h
  read -r x y w h < <(geometry "$1")
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$screen_w" ] && [ $((y + h)) -le "$screen_h" ]
}

for pair in "ctrl+s:Save As" "ctrl+o:Open"; do
  keys=${pair%%:*}
  title=${pair#*:}
  focus_window "$window"
  xdotool key "$keys"
  chooser=$(find_window "^$title\$") || fail "$keys opened no window titled '$title'"
  shoot_when_drawn "$chooser" "$shots/chooser-${keys#ctrl+}.png" || fail "the $title chooser was not drawn"
  wait_until 100 inside_screen "$chooser" ||
    fail "the $title chooser lies partly off the ${screen_w}x${screen_h} screen: $(geometry "$chooser") (x y width height)"
  echo "$title chooser on the ${screen_w}x${screen_h} screen at $(geometry "$chooser")"
  xdotool key Escape
  window_gone "^$title\$" || fail "Escape left the $title chooser open"
done
