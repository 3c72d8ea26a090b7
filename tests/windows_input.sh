# Shell helpers that use the Windows app under wine as a person would, with
# xdotool's mouse and keys; sourced by the scenarios and the soak. They
# expect $app (the .exe), $ob (the Linux korvex-ob) and $version, and set
# $pid, $left and $top. Sourcing makes a scratch folder $work, and the
# script's exit stops the app and removes the folder.
export WINEDEBUG=-all
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; rm -rf "$work"' EXIT
# shellcheck source=tests/x_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/x_helpers.sh"

# KVX-B20's rows from the top of the grid (group titles count as rows).
declare -A KVX_ROW=([RDP]=0 [BOR_EN]=1 [BOR_LEV]=2 [IWDG_SW]=3 [WWDG_SW]=4 [NRST_MODE]=5 [nBOOT1]=6
  [SDK_STRT]=8 [SDK_END]=9)
for n in $(seq 0 15); do KVX_ROW[WRP[$n]]=$((11 + n)); done
readonly KVX_CAPTION="^KorvexOptionBytesConfig V${version//./\\.}( - .*)?\$"
# A question or notice of the app has the bare name as its caption.
readonly KVX_QUESTION='^KorvexOptionBytesConfig$'

# Starts the app with the given arguments and waits until it is drawn.
start_app() {
  wine "$app" "$@" &
  pid=$!
  local window
  window=$(find_window "$KVX_CAPTION" 300) || { echo "no window"; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$window")"
  left=$X top=$Y
  shoot_when_drawn "$window" "$work/drawn.png" || return 1
  wait_still "$window" "$work" || return 1
  xdotool mousemove $((left + 10)) $((top + 10))
  xdotool windowfocus --sync "$window"
}

stop_app() {
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}

row_y() { echo $((top + 111 + 22 * ${KVX_ROW[$1]})); }

# Clicks the value cell of the row named $1 (it opens its editor).
click_value() { xdotool mousemove $((left + 200)) "$(row_y "$1")" click 1; }

# Opens the list of row $1 by its button and clicks its entry $2 (from 0).
pick_by_mouse() {
  local y
  y=$(row_y "$1")
  click_value "$1"
  xdotool mousemove $((left + 442)) "$y" click 1
  find_window '^panel$' 50 >/dev/null || { echo "the list of $1 did not open"; return 1; }
  xdotool mousemove $((left + 250)) $((y + 21 * ($2 + 1))) click 1
  window_gone '^panel$' || { echo "the list of $1 did not close"; return 1; }
}

# wine's path of a Linux path.
winepath_of() { local p=${1//\//\\}; echo "Z:$p"; }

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
  xdotool windowfocus --sync "$dialog"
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
    click) xdotool mousemove $((left + 441)) $((top + 31)) click 1 ;;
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
  xdotool windowfocus --sync "$question"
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
