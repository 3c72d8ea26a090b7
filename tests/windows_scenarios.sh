#!/usr/bin/env bash
# The Windows app under wine, used with real mouse and keys (xdotool), one
# scenario per fresh start: options picked by mouse and by keyboard, values
# typed and pasted into write-protection rows, files saved through the
# Windows "Save As" dialog as wine draws it (both types, every way of
# pressing Save), files opened by Ctrl+O and from the command line. Every
# saved file is decoded by the Linux korvex-ob and compared with the 16 bytes
# the scenario means, written out by hand below (never asked of the app).
#
# KVX-B20's bytes: 0 RDP (0xAA level 0, 0x55 level 1); 1 user bits (bit 0
# BOR_EN, 1-3 BOR_LEV, 4 IWDG_SW, 5 WWDG_SW, 6 NRST_MODE, 7 nBOOT1); 2 and 3
# their complements; 4 SDK_STRT, 5 SDK_END, 6 and 7 complements; 8-11 FF;
# 12-13 WRP, a bit per sector, 0 = protected; 14-15 complements.
#
# Rows, list entries, the chooser and Save are clicked where the app says it
# draws them (windows_input.sh), whatever the fonts make of their heights.
# Usage: windows_scenarios.sh APP_EXE KORVEX_OB VERSION
set -euo pipefail
app=$1 ob=$2 version=$3
# shellcheck source=tests/windows_input.sh
source "$(dirname "$0")/windows_input.sh"
failures=0

readonly DEFAULTS="AA BE 55 41 FF 00 00 FF FF FF FF FF FF FF 00 00"

check() { # name file expected-16-bytes
  local got
  got=$(file_bytes "$2")
  if [ "$got" = "$3" ]; then echo "ok   $1"; else
    echo "FAIL $1: saved $got"
    echo "     wanted     $3"
    failures=$((failures + 1))
  fi
}
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

# The same text in consecutive rows, the last left in its open editor,
# saved by a click on Save: sectors 0, 1 and 2 protected.
scenario_same_text() {
  for row in 0 1; do click_value "WRP[$row]"; xdotool type 0; xdotool key Return; done
  click_value "WRP[2]"; xdotool type xyz
  save_as click "$work/same.bin"
  check "same text in consecutive rows, editor open at a click on Save" "$work/same.bin" \
    "AA BE 55 41 FF 00 00 FF FF FF FF FF F8 FF 07 00"
}

# The unprotected entry typed in lower case protects its sector; Ctrl+S.
scenario_lower_case() {
  click_value "WRP[3]"; xdotool key ctrl+a; xdotool type '1: no write protection'; xdotool key Return
  save_as ctrl+s "$work/lower.bin"
  check "lower-case entry text, Ctrl+S" "$work/lower.bin" "AA BE 55 41 FF 00 00 FF FF FF FF FF F7 FF 08 00"
}

# A trailing blank, an emptied cell and a pasted text (the same in two
# rows) all protect; the copy is made in the app itself.
scenario_blank_empty_paste() {
  click_value "WRP[4]"; xdotool key ctrl+a; xdotool type '1: No Write Protection '; xdotool key Return
  click_value "WRP[5]"; xdotool key ctrl+a BackSpace Return
  click_value "WRP[9]"; xdotool key ctrl+a; xdotool type 0; xdotool key ctrl+a ctrl+c Escape
  for row in 6 7; do click_value "WRP[$row]"; xdotool key ctrl+a ctrl+v Return; done
  save_as ctrl+s "$work/paste.bin"
  check "trailing blank, emptied cell, pasted text twice" "$work/paste.bin" \
    "AA BE 55 41 FF 00 00 FF FF FF FF FF 0F FF F0 00"
}

# Escape after a Return keeps the app and the value; typing then Escape
# leaves the row as it was.
scenario_escape() {
  click_value "WRP[1]"; xdotool type X; xdotool key Return Escape
  click_value "WRP[5]"; xdotool type abc; xdotool key Escape
  kill -0 "$pid" 2>/dev/null || { fail "Escape after Return closed the app"; return; }
  save_as ctrl+s "$work/escape.bin"
  check "Escape after Return, Escape while typing" "$work/escape.bin" "AA BE 55 41 FF 00 00 FF FF FF FF FF FD FF 02 00"
}

# Options picked from their open lists with the mouse; saved as HEX by
# picking the type in the Save As dialog.
scenario_mouse_picks() {
  pick_by_mouse RDP 1
  pick_by_mouse NRST_MODE 1
  pick_by_mouse "WRP[3]" 0
  save_as click "$work/mouse" hex
  check "options picked by mouse, saved as HEX by the dialog's type" "$work/mouse.hex" \
    "55 FE AA 01 FF 00 00 FF FF FF FF FF F7 FF 08 00"
}

# Options stepped with the arrow keys in their editors; Tab from the open
# editor reaches Save, and Return there saves.
scenario_keyboard_picks() {
  click_value BOR_EN; xdotool key Down
  click_value IWDG_SW; xdotool key Up
  click_value WWDG_SW; xdotool key Down  # already the last entry: stays
  xdotool key Tab
  save_as return "$work/keys.bin"
  check "options stepped by keys, Return on Save with the editor open" "$work/keys.bin" \
    "AA AF 55 50 FF 00 00 FF FF FF FF FF FF FF 00 00"
}

# OPT.BIN is written as opt.bin; when opt.bin exists the app asks first:
# No keeps the old file, Yes replaces it.
scenario_naming() {
  echo "keep me" > "$work/opt.bin"
  click_value "WRP[0]"; xdotool type 0; xdotool key Return
  save_as_answering ctrl+s "$work/OPT.BIN" n
  [ "$(cat "$work/opt.bin")" = "keep me" ] || fail "No to the question still replaced opt.bin"
  save_as_answering ctrl+s "$work/OPT.BIN" y
  wait_for_file "$work/opt.bin" 16 || true
  [ ! -e "$work/OPT.BIN" ] || fail "a file named OPT.BIN was written"
  check "OPT.BIN saved as opt.bin after the question" "$work/opt.bin" "AA BE 55 41 FF 00 00 FF FF FF FF FF FE FF 01 00"
}

# A file opened by Ctrl+O fills the grid; one more change, saved.
scenario_open_ctrl_o() {
  printf '\x55\xBF\xAA\x40\xFF\x00\x00\xFF\xFF\xFF\xFF\xFF\xFA\xFF\x05\x00' > "$work/in.bin"
  open_by_ctrl_o "$work/in.bin"
  click_value "WRP[1]"; xdotool type 0; xdotool key Return
  save_as ctrl+s "$work/from-open.bin"
  check "opened by Ctrl+O, one more row protected" "$work/from-open.bin" \
    "55 BF AA 40 FF 00 00 FF FF FF FF FF F8 FF 07 00"
}

# The wheel over the model chooser changes nothing; Save writes defaults.
scenario_wheel() {
  point_at chooser
  xdotool click 5 click 5 click 5 click 4 click 4
  save_as click "$work/wheel.bin"
  check "wheel over the model chooser" "$work/wheel.bin" "$DEFAULTS"
}

# The wheel over an open row editor scrolls the rows and never steps the
# value: RDP's editor open, the pointer left on it, a notch down; Ctrl+S
# with the editor still open writes the defaults.
scenario_wheel_over_editor() {
  click_value RDP
  wait_until 100 place_now focus editor >/dev/null || { fail "a click on RDP's value opened no editor"; return; }
  xdotool click 5
  save_as ctrl+s "$work/wheel-editor.bin"
  check "wheel over an open row editor" "$work/wheel-editor.bin" "$DEFAULTS"
}

# Models chosen with the keys keep the keys on the chooser: Down, Down
# moves two models on (in the order korvex-ob lists them), and no grid line
# is selected.
label_of() { awk -v what="$1" '$1 == what { for (i = 1; i <= 5; ++i) sub(/^[^ ]+ ?/, ""); print; exit }' "$LAYOUT"; }
scenario_keys_choose_model() {
  local first names i
  first=$(label_of model)
  mapfile -t names < <("$ob" models | awk '{ print $1 }')
  for i in "${!names[@]}"; do [ "${names[$i]}" = "$first" ] && break; done
  [ "${names[$i]}" = "$first" ] && [ $((i + 2)) -lt ${#names[@]} ] || { fail "model '$first' is not listed"; return; }
  wait_until 100 place_now focus chooser >/dev/null || { fail "the chooser does not have the keys at the start"; return; }
  for step in 1 2; do
    xdotool key Down
    wait_until 100 place_now model "${names[$((i + step))]}" >/dev/null ||
      { fail "Down number $step chose '$(label_of model)', not ${names[$((i + step))]}"; return; }
  done
  if place_now focus chooser >/dev/null && ! place_now selected "$(label_of selected)" >/dev/null; then
    echo "ok   models chosen by keys keep the keys on the chooser (${names[$((i + 2))]})"
  else
    fail "after two Downs on the chooser the keys are on '$(label_of focus)', '$(label_of selected)' selected"
  fi
  # The grid is the chosen model's and Save writes its block: its defaults,
  # as korvex-ob writes them (wine sends no event for Down on a closed
  # chooser, and the grid once kept the first model's rows).
  local chosen=${names[$((i + 2))]}
  "$ob" write "$chosen" -o "$work/meant.bin" >/dev/null
  save_as ctrl+s "$work/keys-model.bin"
  wait_for_file "$work/keys-model.bin" "$(stat -c %s "$work/meant.bin")" || true
  if cmp -s "$work/keys-model.bin" "$work/meant.bin"; then
    echo "ok   Save after models chosen by keys writes $chosen's block"
  else
    fail "Save after models chosen by keys wrote $(od -An -tx1 "$work/keys-model.bin" | tr -s ' \n' ' '), not $chosen's defaults"
  fi
}

# Tab from the chooser into the grid selects its first line (the focus is
# seen); after a Save the caption names the file saved.
scenario_tab_and_caption() {
  local first
  first=$(awk '$1 == "group" { for (i = 1; i <= 5; ++i) sub(/^[^ ]+ ?/, ""); print; exit }' "$LAYOUT")
  wait_until 100 place_now focus chooser >/dev/null || { fail "the chooser does not have the keys at the start"; return; }
  xdotool key Tab
  if wait_until 100 place_now selected "$first" >/dev/null && place_now focus grid >/dev/null; then
    echo "ok   Tab into the grid selects its first line ($first)"
  else
    fail "Tab into the grid: keys on '$(label_of focus)', '$(label_of selected)' selected (wanted '$first')"
  fi
  save_as ctrl+s "$work/caption.bin"
  if find_window "^KorvexOptionBytesConfig V${version//./\\.} - caption\\.bin\$" >/dev/null; then
    echo "ok   the caption names the file saved"
  else
    fail "after Save the caption is '$(xdotool getwindowname "$(find_window "$KVX_CAPTION")")'"
  fi
}

# Text holding a no-break space is refused with a message, and the row
# keeps its value: the file leaves the sector unprotected.
scenario_hidden_character() {
  local nbsp
  nbsp=$(printf '\xc2\xa0')
  # The no-break space goes by itself and slowly: xdotool types it through
  # a key it maps for the moment, which wine on a busy machine may read
  # after the map is undone (the character then never arrives).
  click_value "WRP[3]"; xdotool key ctrl+a; xdotool type "1: No"
  xdotool type --delay 300 "$nbsp"; xdotool type "Write Protection"; xdotool key Return
  local box
  box=$(find_window "$KVX_QUESTION") || { fail "text with a no-break space was taken without a word"; return; }
  focus_window "$box"
  xdotool key Return
  window_gone "$KVX_QUESTION" || { fail "the message stayed"; return; }
  xdotool key Escape
  save_as ctrl+s "$work/hidden.bin"
  check "text with a no-break space refused, the row unchanged" "$work/hidden.bin" "$DEFAULTS"
}

# What a screen reader reads of the dialog after real input, from another
# process through the system's accessibility interface (accessibility_tree):
# the chooser named by its label, and every line of the grid with its name
# and the text it shows; the rows changed, and their group titles, described
# as "changed"; the row last clicked selected and focused; the open
# editor named by its row; and the events heard meanwhile. RDP is picked
# from its list, WRP[2] typed, then BOR_LEV's name clicked. The unchanged
# lines are what korvex-ob shows of the model's defaults; the changed ones
# are written out by hand.
reader=$(dirname "$app")/../tests/accessibility_tree.exe
heard() { tr -d '\r' < "$work/events" | grep -qF -- "$1"; }
scenario_accessibility() {
  WINEDEBUG=-all wine "$reader" --events "KorvexOptionBytesConfig V" > "$work/events" & local listener=$!
  wait_until 300 heard listening || { fail "the accessibility events could not be listened to"; return; }
  pick_by_mouse RDP 1 || return 1
  click_value "WRP[2]"; xdotool type 0
  wait_until 100 place_now focus editor >/dev/null || { fail "a click on WRP[2]'s value opened no editor"; return; }
  local editing
  editing=$(WINEDEBUG=-all timeout 60 wine "$reader" "KorvexOptionBytesConfig V" | tr -d '\r')
  if grep -Eq '^[0-9]+ \| [^|]* \| WRP\[2\] \| [^|]* \| [^|]*focused' <<<"$editing"; then
    echo "ok   the open editor with the keys is named by its row"
  else fail "the open editor with the keys is not named WRP[2]"; grep focused <<<"$editing" | sed 's/^/     /'; fi
  xdotool key Return
  # A list row's open editor tells the row's value as its own.
  click_value RDP
  wait_until 100 place_now focus editor >/dev/null || { fail "a click on RDP's value opened no editor"; return; }
  editing=$(WINEDEBUG=-all timeout 60 wine "$reader" "KorvexOptionBytesConfig V" | tr -d '\r')
  if grep -Eq '^[0-9]+ \| [^|]* \| RDP \| 0x55: level 1, read protection active \| [^|]*focused' <<<"$editing"; then
    echo "ok   the open list editor with the keys is named by its row and tells its value"
  else fail "the open list editor does not tell RDP's value"; grep -E 'focused|RDP' <<<"$editing" | sed 's/^/     /'; fi
  xdotool key Escape
  show_row BOR_LEV && click_place name BOR_LEV
  wait_until 100 place_now selected BOR_LEV >/dev/null || { fail "a click on BOR_LEV's name did not select it"; return; }
  local event missed=""
  for event in "focus | BOR_LEV | 111 : rise" "selection | BOR_LEV |" \
               "value | RDP | 0x55: level 1, read protection active | changed" "value | WRP[2] | 0 | changed"; do
    wait_until 100 heard "$event" || missed+=" '$event'"
  done
  stop_process "$listener"
  if [ -z "$missed" ]; then echo "ok   the focus, the selection and the value changes were heard"; else
    fail "not heard:$missed; heard:"; tr -d '\r' < "$work/events" | sed 's/^/     /'; fi
  local tree
  tree=$(WINEDEBUG=-all timeout 60 wine "$reader" "KorvexOptionBytesConfig V" | tr -d '\r') ||
    { fail "the accessibility tree could not be read"; return; }
  if a11y_matches "$ob" "$tree"; then
    echo "ok   a screen reader reads every line's name, value and state ($(a11y_grid_lines <<<"$tree" | grep -c .) lines)"
  else
    fail "the grid's accessibility tree differs from what was meant (above: - meant, + read)"
  fi
  if grep -q '^1 | [^|]* | MCU: | ' <<<"$tree"; then echo "ok   the chooser is named by its label"; else
    fail "no control is named 'MCU:' in the tree"; fi
}

# A HEX file named on the command line opens at start.
scenario_command_line() {
  check "opened from the command line, saved unchanged" "$work/from-args.hex" \
    "55 BE AA 41 FF 00 00 FF FF FF FF FF 7F FF 80 00"
}

run() { # scenario [app arguments...]
  local scenario=$1
  shift
  if start_app "$@"; then "$scenario" || fail "$scenario did not finish"; else fail "$scenario: the app did not start"; fi
  stop_app || fail "$scenario: the app did not stop"
}

run scenario_same_text
run scenario_lower_case
run scenario_blank_empty_paste
run scenario_escape
run scenario_mouse_picks
run scenario_keyboard_picks
run scenario_naming
run scenario_open_ctrl_o
run scenario_wheel
run scenario_wheel_over_editor
run scenario_keys_choose_model
run scenario_tab_and_caption
run scenario_hidden_character
run scenario_accessibility
# The record holds RDP 0x55 and sector 7 protected; its checksum by hand.
printf ':020000041FFFDC\n:100E800055BEAA41FF0000FFFFFFFFFF7FFF80006C\n:00000001FF\n' > "$work/args.hex"
start_app "$(winepath_of "$work/args.hex")" && { save_as ctrl+s "$work/from-args.hex" hex && scenario_command_line; } ||
  fail "opening a file from the command line"
stop_app || fail "the app opened from the command line did not stop"

[ $failures = 0 ] || { echo "windows scenarios: $failures failed"; exit 1; }
echo "windows scenarios: all passed"
