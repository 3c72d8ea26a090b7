#!/usr/bin/env bash
# Starts the real app and uses it as a person does, with real X input
# (xdotool): the window is found by its caption and must lie on the screen;
# Return on the chooser saves nothing; a write-protection row is typed into
# and saved with Ctrl+S through the real "Save As" chooser while its editor
# is still open; the file must decode (korvex-ob) to what was typed. A file
# opens through the real "Open" chooser (Ctrl+O); Escape then closes the app,
# which must end with status 0. Last, a file named on the command line opens.
# The rows are found where the app reports drawing them (KORVEX_LAYOUT_REPORT):
# BOR_EN's list is opened by its button and its second entry clicked, and
# the number of Down presses to WRP[3] is counted from the rows shown.
# Usage: smoke_app.sh APP KORVEX_OB VERSION [SCREENSHOT]
set -euo pipefail
app=$1
ob=$2
version=$3
shot=${4:-smoke.png}
work=$(mktemp -d)
layout=$work/layout.txt
KORVEX_LAYOUT_REPORT=$layout "$app" & pid=$!
trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT

fail() { echo "smoke: $*" >&2; import -window root "$work/failure.png" 2>/dev/null && cp "$work/failure.png" "${shot%.png}-failure.png"; exit 1; }
# shellcheck source=tests/x_helpers.sh
source "$(dirname "$0")/x_helpers.sh"

# Nothing here waits a fixed time: each step waits for what it needs (a
# window shown or gone, the focus moved, a file present), with a timeout that
# only matters when something is broken. The app handles its input in the
# order it came, so a later key whose effect shows proves the earlier ones
# were handled.

# Types a path into the file chooser titled $1 and confirms it.
answer_chooser() {
  local chooser
  chooser=$(find_window "^$1\$") || return 1
  focus_window "$chooser" 2>/dev/null || true
  xdotool key ctrl+a
  xdotool type --delay 10 "$2"
  # The name field may take the first Return for a completion: Return again
  # while the chooser stays.
  for _ in $(seq 3); do
    xdotool key Return
    window_gone "^$1\$" && return 0
  done
  return 1
}

# Gives the app's window the keyboard, as a click would with a window manager.
focus_app() {
  focus_window "$window" 2>/dev/null || fail "the app's window did not take the focus"
}

window=$(find_window "^KorvexOptionBytesConfig V${version//./\\.}$") || fail "no window with the app's caption appeared"
shoot_when_drawn "$window" "$shot" || fail "the window was not drawn"
echo "screenshot: $shot"

# The whole dialog, with the chooser and Save, lies on the screen.
eval "$(xdotool getdisplaygeometry --shell)"
screen_w=$WIDTH screen_h=$HEIGHT
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le "$screen_w" ] && [ $((Y + HEIGHT)) -le "$screen_h" ] ||
  fail "the dialog (${WIDTH}x${HEIGHT} at $X,$Y) does not fit the ${screen_w}x${screen_h} screen"
echo "dialog ${WIDTH}x${HEIGHT} at $X,$Y on a ${screen_w}x${screen_h} screen"

# No window manager under Xvfb: give the window the focus as one would.
xdotool mousemove $((X + 20)) $((Y + 20))
focus_app

# Return with the focus on the chooser does nothing. Ctrl+O after it shows
# when the Return has been handled: its Open chooser appears.
xdotool key Return
xdotool key ctrl+o
find_window "^Open$" >/dev/null || { kill -0 $pid 2>/dev/null || fail "Return closed the app"; fail "Ctrl+O opened no window titled 'Open'"; }
if xdotool search --onlyvisible --name "^Save As$" >/dev/null 2>&1; then fail "Return on the chooser opened Save"; fi
focus_window "$(find_window "^Open$")" 2>/dev/null || true
xdotool key Escape
window_gone "^Open$" || fail "Escape did not close the Open chooser"
focus_app

# "X Y" of the middle of place $1 labelled $2 in the app's report, once shown.
place_now() { layout_middle "$layout" "$1" "$2"; }
click_place() {
  wait_until 100 place_now "$1" "$2" >/dev/null || fail "the app reported no $1 $2"
  # shellcheck disable=SC2046
  xdotool mousemove $(place_now "$1" "$2") click 1
}

# Type into WRP[3]: Tab to the grid, which selects the first group title
# (the focus is seen at once), then Down to the row: every title and row
# shown after the first title, up to WRP[3], is one Down.
downs=$(awk '$1 == "group" || $1 == "name" { n++ } $1 == "name" && $6 == "WRP[3]" { print n - 1; exit }' "$layout")
[ -n "$downs" ] || fail "the app reported no row WRP[3]"
first=$(awk '$1 == "group" { for (i = 1; i <= 5; ++i) sub(/^[^ ]+ ?/, ""); print; exit }' "$layout")
xdotool key Tab
wait_until 100 layout_place "$layout" selected "$first" >/dev/null ||
  fail "Tab into the grid selected nothing (the first title is '$first')"
for _ in $(seq "$downs"); do xdotool key Down; done
xdotool key Return   # puts the keyboard into the selected row
xdotool key ctrl+a
xdotool type --delay 20 "1: no write protection"
xdotool key ctrl+s   # the editor is still open
answer_chooser "Save As" "$work/smoke" || fail "Ctrl+S opened no window titled 'Save As'"
wait_file "$work/smoke.bin" 50 || fail "no file was saved (looked for $work/smoke.bin)"
decoded=$("$ob" show KVX-B20 --in "$work/smoke.bin" | grep -E "^ *WRP\[3\] =" || true)
echo "saved: $(od -An -tx1 "$work/smoke.bin" | tr -s ' ')"
echo "decoded: $decoded"
case "$decoded" in
  *"0: Write Protection"*) ;;
  *) fail "typed lower-case text must protect WRP[3]; the file says: $decoded" ;;
esac


# The row's editor still has the keyboard: the first Escape ends the edit,
# the second closes the app. Ctrl+O after the first shows that the app lives
# on: its Open chooser appears.
focus_app
xdotool key Escape

# BOR_EN by mouse: its value, the drop-down button, the second entry; saved
# again, WRP[3] stays protected.
click_place value BOR_EN
click_place button BOR_EN
click_place entry 1
has_no_entry() { ! grep -q '^entry ' "$layout"; }
wait_until 100 has_no_entry || fail "BOR_EN's list did not close after a click on its entry"
xdotool key ctrl+s
answer_chooser "Save As" "$work/mouse" || fail "Ctrl+S opened no window titled 'Save As'"
wait_until 50 test -f "$work/mouse.bin" || fail "no file was saved (looked for $work/mouse.bin)"
decoded=$("$ob" show KVX-B20 --in "$work/mouse.bin" | grep -E "^ *(BOR_EN|WRP\[3\]) =" || true)
echo "decoded: $decoded"
case "$decoded" in
  *"1: BOR Enable"*"0: Write Protection"*) ;;
  *) fail "BOR_EN's second entry was clicked, WRP[3] typed before; the file says: $decoded" ;;
esac
xdotool key Escape

# Scrolled to the end by the wheel, the grid shows nothing below its last
# row and draws the lines between rows in its light grey, at any scale (at
# twice the scale its own buffer left a strip of old text there and drew
# the lines black). Measured in the window's picture, through the ratio of
# its pixels to the report's (1 with GTK's scale as the report gives it).
# shellcheck disable=SC2046
xdotool mousemove $(place_now value "WRP[0]")
at_end() { awk '$1 == "scrollbar" && $6 == $7 { found = 1 } END { exit !found }' "$layout"; }
for _ in $(seq 40); do at_end && break; xdotool click 5; wait_until 20 at_end || true; done
at_end || fail "the wheel did not scroll the grid to its end"
wait_until 100 place_now name "WRP[15]" >/dev/null || fail "the last row is not shown at the end"
import -window "$window" "$work/end.png"
read -r wx _ ww _ < <(layout_place "$layout" window)
read -r nx ny _ nh < <(layout_place "$layout" name "WRP[15]")
read -r vx _ vw _ < <(layout_place "$layout" value "WRP[15]")
read -r _ by _ bh _ < <(layout_place "$layout" scrollbar "$(awk '$1 == "scrollbar" { print $6, $7 }' "$layout")")
read -r wy < <(layout_place "$layout" window | awk '{ print $2 }')
scale=$(identify -format '%w' "$work/end.png" | awk -v w="$ww" '{ printf "%d", $1 / w + 0.5 }')
below_y=$(((ny + nh + 3 - wy) * scale)) below_h=$(((by + bh - ny - nh - 4) * scale))
left=$(((nx - wx) * scale)) width=$(((vx + vw - nx) * scale))
if [ "$below_h" -gt 0 ]; then
  ink=$(convert "$work/end.png" -crop "${width}x${below_h}+${left}+${below_y}" -colorspace Gray -threshold 50% -negate \
    -format '%[fx:round(mean*w*h)]' info:)
  [ "$ink" = 0 ] || { cp "$work/end.png" "${shot%.png}-end.png"; fail "$ink dark pixels below the last row (GDK_SCALE=${GDK_SCALE:-1})"; }
fi
line_y=$(((ny - wy) * scale - 1))
grey=$(convert "$work/end.png" -crop "$((vw * scale / 2))x1+$(((vx - wx) * scale + 4))+${line_y}" -colorspace Gray \
  -format '%[fx:mean]' info:)
awk -v g="$grey" 'BEGIN { exit !(g > 0.6) }' ||
  { cp "$work/end.png" "${shot%.png}-end.png"; fail "the line above the last row is drawn dark ($grey; GDK_SCALE=${GDK_SCALE:-1})"; }
echo "scrolled to the end (GDK_SCALE=${GDK_SCALE:-1}): nothing below the last row, its line grey ($grey)"

# Ctrl+O through the real "Open" chooser: a KVX-B30 file opens, and the
# caption names it.
"$ob" write KVX-B30 -o "$work/b30.hex" --set BOR_EN=1 >/dev/null
caption="^KorvexOptionBytesConfig V${version//./\\.}"
xdotool key ctrl+o
find_window "^Open$" >/dev/null || { kill -0 $pid 2>/dev/null || fail "Escape in an open editor closed the app"; fail "Ctrl+O opened no window titled 'Open'"; }
answer_chooser "Open" "$work/b30.hex" || fail "the Open chooser did not take the file"
find_window "$caption - b30\.hex$" >/dev/null || fail "the file chosen with Ctrl+O did not open"
echo "opened with Ctrl+O: $(xdotool getwindowname "$window")"
focus_app
xdotool key Escape
wait_ended $pid 50 || fail "Escape did not close the app"
wait $pid || fail "the app ended with status $?"
echo "app closed with status 0"

# A file named on the command line (relative to the current folder) opens
# with the model given.
(cd "$work" && exec "$app" b30.hex --model kvx-b31) & pid=$!
find_window "$caption - b30\.hex$" >/dev/null || fail "the file on the command line did not open"
echo "opened from the command line: b30.hex"
stop_process $pid || fail "the app did not end when told to"

# A production file (firmware beside the option bytes) on the command line:
# its notice comes up; after OK the keyboard is in the app, so Ctrl+S saves.
# Saving over the same file asks about the firmware, and Return (the default)
# keeps it: the file then holds what it held.
printf ':020000040800F2\r\n:0400000001020304F2\r\n:00000001FF\r\n' > "$work/fw.hex"
"$ob" merge "$work/fw.hex" KVX-B20 -o "$work/prod.hex" >/dev/null
cp "$work/prod.hex" "$work/prod.before"
(cd "$work" && exec "$app" prod.hex) & pid=$!
window=$(find_window "$caption - prod\.hex$") || fail "the production file on the command line did not open"
notice=$(find_window "^KorvexOptionBytesConfig$") || fail "no notice about the firmware in prod.hex"
focus_window "$notice" 2>/dev/null || true
xdotool key Return
window_gone "^KorvexOptionBytesConfig$" || fail "Return did not close the notice"
focus_app
inode=$(stat -c %i "$work/prod.hex")
xdotool key ctrl+s
find_window "^Save As$" >/dev/null || fail "Ctrl+S after the notice opened no 'Save As' (no control had the keyboard)"
answer_chooser "Save As" "$work/prod.hex" || fail "the Save As chooser did not take prod.hex"
question=$(find_window "^KorvexOptionBytesConfig$") || fail "saving over prod.hex did not ask about its firmware"
focus_window "$question" 2>/dev/null || true
xdotool key Return
wait_replaced "$work/prod.hex" "$inode" || fail "prod.hex was not saved after the question"
cmp "$work/prod.before" "$work/prod.hex" || fail "saving over prod.hex with the default answer changed it (firmware lost?)"
echo "saved over a production file: the firmware kept"
stop_process $pid || fail "the app did not end when told to"
