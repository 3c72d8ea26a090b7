# Shell helpers that use the Windows app under wine as a person would, with
# xdotool's mouse and keys; sourced by the scenarios and the soak. They
# expect $app (the .exe), $ob (the Linux korvex-ob) and $version, and set
# $pid. Sourcing makes a scratch folder $work and the tests' wine prefix
# (wine_prefix.sh), and the script's exit stops the app and removes the
# folder.
#
# Nothing is clicked at a place worked out in advance: the app, started
# with KORVEX_LAYOUT_REPORT, writes where it draws each row, its list's
# entries, the chooser and Save (screen pixels, as X has them), and every
# click goes to the middle of what it means there, once it is shown.
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; rm -rf "$work"' EXIT
# shellcheck source=tests/x_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/x_helpers.sh"
# shellcheck source=tests/wine_prefix.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine_prefix.sh"
wine_prefix_for_tests "$(dirname "$app")/.."

readonly KVX_CAPTION="^KorvexOptionBytesConfig V${version//./\\.}( - .*)?\$"
# A question or notice of the app has the bare name as its caption.
readonly KVX_QUESTION='^KorvexOptionBytesConfig$'
readonly LAYOUT=$work/layout.txt

# wine's path of a Linux path.
winepath_of() { local p=${1//\//\\}; echo "Z:$p"; }

# "X Y W H" of the place $1 labelled $2 (empty: none) in the app's report;
# fails when it is not shown now.
place_now() { layout_place "$LAYOUT" "$1" "${2:-}"; }
# Waits until that place is shown (up to 10 s) and prints its middle, "X Y".
middle_of() {
  wait_until 100 place_now "$1" "${2:-}" >/dev/null || { echo "no $1 ${2:-} on the screen" >&2; return 1; }
  layout_middle "$LAYOUT" "$1" "${2:-}"
}
# Clicks the middle of that place.
click_place() {
  local at
  at=$(middle_of "$1" "${2:-}") || return 1
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
}
# Moves the pointer to the middle of that place.
point_at() {
  local at
  at=$(middle_of "$1" "${2:-}") || return 1
  # shellcheck disable=SC2086
  xdotool mousemove $at
}

# Starts the app with the given arguments and waits until it is drawn.
start_app() {
  rm -f "$LAYOUT"
  KORVEX_LAYOUT_REPORT=$(winepath_of "$LAYOUT") wine "$app" "$@" &
  pid=$!
  local window
  window=$(find_window "$KVX_CAPTION" 300) || { echo "no window"; return 1; }
  shoot_when_drawn "$window" "$work/drawn.png" || return 1
  wait_still "$window" "$work" || return 1
  # The pointer rests inside the window's top left corner, over no row.
  local corner
  corner=$(place_now window) || { echo "the app reported no layout"; return 1; }
  # shellcheck disable=SC2086
  set -- $corner
  xdotool mousemove $(($1 + 10)) $(($2 + 10))
  focus_window "$window"
}

# Ends the app and waits until its window has gone, so that the next start
# cannot take the window of this one for its own.
stop_app() {
  [ -n "$pid" ] || return 0
  stop_process "$pid" || { echo "the app did not end"; return 1; }
  pid=""
  window_gone "$KVX_CAPTION" || { echo "the app's window stayed after it ended"; return 1; }
}

# Scrolls the grid until row $1 is shown, as a person does for a row below
# the window's edge: clicks on the scroll bar's arrows (never the wheel,
# which Windows sends to the focused editor), each followed by a wait for
# the grid to move.
layout_moved() { ! cmp -s "$LAYOUT" "$work/layout.before"; }
show_row() {
  place_now value "$1" >/dev/null && return 0
  local bar end position largest at
  for end in down up; do
    for _ in $(seq 40); do
      bar=$(awk '$1 == "scrollbar" { print $2, $3, $4, $5, $6, $7; exit }' "$LAYOUT")
      [ -n "$bar" ] || break 2
      # shellcheck disable=SC2086
      set -- "$1" $bar
      position=$6 largest=$7
      if [ "$end" = down ]; then [ "$position" -lt "$largest" ] || break; at=$(($3 + $5 - $4 / 2)); else
        [ "$position" -gt 0 ] || break; at=$(($3 + $4 / 2)); fi
      cp "$LAYOUT" "$work/layout.before"
      xdotool mousemove $(($2 + $4 / 2)) "$at" click 1
      wait_until 100 layout_moved || { echo "the grid did not scroll $end" >&2; return 1; }
      place_now value "$1" >/dev/null && return 0
    done
  done
  echo "row $1 is not in the grid" >&2
  return 1
}

# Clicks the value cell of the row named $1 (it opens its editor).
click_value() { show_row "$1" && click_place value "$1"; }

# Opens the list of row $1 by its button and clicks its entry $2 (from 0).
pick_by_mouse() {
  click_value "$1" || return 1
  click_place button "$1" || return 1
  find_window '^panel$' 50 >/dev/null || { echo "the list of $1 did not open"; return 1; }
  click_place entry "$2" || return 1
  window_gone '^panel$' || { echo "the list of $1 did not close"; return 1; }
}

# Types path $2 into wine's file dialog captioned $1 and presses Return;
# with $3 (bin or hex) picks that file type first (the dialog proposes the
# type of the last save, and a name keeps the type picked: x.bin saved as
# HEX is x.bin.hex).
answer_file_dialog() {
  local dialog
  dialog=$(find_window "^$1\$") || { echo "no $1 dialog"; return 1; }
  # wine's file dialogs take keys once their folder view is drawn (many
  # colours), not when the window first shows.
  shoot_when_drawn "$dialog" "$work/dialog.png" 300 || { echo "the $1 dialog was not drawn"; return 1; }
  focus_window "$dialog"
  xdotool key ctrl+a
  xdotool type --delay 10 "$(winepath_of "$2")"
  case ${3:-} in
    hex) xdotool key Tab Down shift+Tab ;;
    bin) xdotool key Tab Up shift+Tab ;;
  esac
  xdotool key Return
  window_gone "^$1\$" || { echo "the $1 dialog stayed"; return 1; }
}

# Presses Save ($1: click, ctrl+s or return when Save has the focus).
press_save() {
  case $1 in
    click) click_place save ;;
    ctrl+s) xdotool key ctrl+s ;;
    return) xdotool key Return ;;
  esac
}

# Waits until file $1 exists and holds $2 bytes (any, when $2 is empty).
file_written() { [ -s "$1" ] && { [ -z "${2:-}" ] || [ "$(stat -c %s "$1")" = "$2" ]; }; }
wait_for_file() { wait_until 100 file_written "$1" "${2:-}" || { echo "nothing saved at $1"; return 1; }; }

# Saves through the Save As dialog: how, path, type (bin or hex; with hex
# a path without .hex gets it from the dialog).
save_as() {
  local file=$2
  [ "${3:-}" = hex ] && [ "${file%.hex}" = "$file" ] && file=$file.hex
  press_save "$1"
  answer_file_dialog "Save As" "$2" "${3:-}" || return 1
  wait_for_file "$file"
}

# Saves as above to a name that makes the app ask about replacing a file,
# and answers the question with key $3 (y or n).
save_as_answering() {
  press_save "$1"
  answer_file_dialog "Save As" "$2" || return 1
  local question
  question=$(find_window "$KVX_QUESTION") || { echo "no question"; return 1; }
  focus_window "$question"
  xdotool key "$3"
  window_gone "$KVX_QUESTION" || { echo "the question stayed"; return 1; }
}

# Opens file $1 with Ctrl+O and waits for its name in the caption.
open_by_ctrl_o() {
  xdotool key ctrl+o
  answer_file_dialog "Open" "$1" || return 1
  find_window "^KorvexOptionBytesConfig V.* - ${1##*/}\$" >/dev/null || { echo "$1 did not open"; return 1; }
}

# The 16 option bytes of a saved file, as korvex-ob decodes them.
file_bytes() {
  "$ob" show KVX-B20 --in "$1" --json | sed -n 's/.*"bytes": "\(.*\)".*/\1/p'
}
