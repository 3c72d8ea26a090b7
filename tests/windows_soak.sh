#!/usr/bin/env bash
# A seeded soak of the Windows app under wine: random steps a person takes
# (options picked by mouse or stepped by keys, write-protection texts typed
# and ended by Return, Escape or a click elsewhere), a Save through the
# Save As dialog every 8 steps and at random right after a text was left in
# its editor (button or Ctrl+S, .bin or .hex). The
# soak keeps its own record of what each step means, the oracle, and every
# saved file must hold exactly the bytes that record gives, bit by bit
# (the layout is in windows_input.sh's companion, windows_scenarios.sh).
# Bounded by steps, so a seed replays the same run.
# Usage: windows_soak.sh APP_EXE KORVEX_OB VERSION SEED STEPS
set -euo pipefail
app=$1 ob=$2 version=$3 seed=$4 steps=$5
# shellcheck source=tests/windows_input.sh
source "$(dirname "$0")/windows_input.sh"
RANDOM=$seed
# A random number below $1 in $r. Never $RANDOM inside $(...): a subshell
# draws from its own sequence, and the seed would no longer replay the run.
draw() { r=$((RANDOM % $1)); }

# The oracle: RDP's byte, the user byte, and a bit per sector (1 = free).
rdp=0xAA user=0xBE sectors=0xFFFF
declare -A BIT=([BOR_EN]=0 [IWDG_SW]=4 [WWDG_SW]=5 [NRST_MODE]=6 [nBOOT1]=7)
LISTS=(RDP BOR_EN IWDG_SW WWDG_SW NRST_MODE nBOOT1)
SECTORS=10  # WRP[0]..WRP[9]: their lists open inside the window
FREE_TEXT="1: No Write Protection"
TEXTS=("0" "x" "$FREE_TEXT" "1: no write protection" "" "0: Write Protection" "$FREE_TEXT ")

set_index() { # row entry
  case $1 in
    RDP) [ "$2" = 1 ] && rdp=0x55 || rdp=0xAA ;;
    WRP*) local n=${1//[^0-9]/}; sectors=$(((sectors & ~(1 << n)) | ($2 << n))) ;;
    *) user=$(((user & ~(1 << BIT[$1])) | ($2 << BIT[$1]))) ;;
  esac
}
expected_bytes() {
  local low=$((sectors & 0xFF)) high=$((sectors >> 8))
  printf '%02X %02X %02X %02X FF 00 00 FF FF FF FF FF %02X %02X %02X %02X' \
    $((rdp)) $((user)) $((~rdp & 0xFF)) $((~user & 0xFF)) $low $high $((~low & 0xFF)) $((~high & 0xFF))
}

# An editor left open by a typed text: its row and what it means once
# committed (by a click elsewhere or by Save).
open_row="" open_means=""
# The row of the last step. A click on a list row whose editor is open
# opens its list (keys then go to the list), so a step on a list row picks
# another row than the last.
last_row=""
not_last() { # index into LISTS: that row, or the next one when it was the last
  row=${LISTS[$1]}
  [ "$row" != "$last_row" ] || row=${LISTS[($1 + 1) % ${#LISTS[@]}]}
  last_row=$row
}
commit_open() { [ -n "$open_row" ] && set_index "$open_row" "$open_means"; open_row=""; }

step_pick_by_mouse() {
  local row entry
  draw 2
  if [ $r = 0 ]; then draw ${#LISTS[@]}; not_last $r; else
    draw $SECTORS; row="WRP[$r]"
    [ "$row" != "$last_row" ] || row="WRP[$(((r + 1) % SECTORS))]"
    last_row=$row
  fi
  draw 2; entry=$r
  echo "pick $row entry $entry by mouse"
  commit_open
  pick_by_mouse "$row" "$entry" || return 1
  set_index "$row" "$entry"
}
step_pick_by_keys() {
  local row key=Down
  draw ${#LISTS[@]}; not_last $r
  draw 2; [ $r = 0 ] || key=Up
  echo "step $row with $key"
  commit_open
  click_value "$row" || return 1
  xdotool key "$key"
  # Two entries each: Down ends on the second, Up on the first.
  if [ "$key" = Down ]; then set_index "$row" 1; else set_index "$row" 0; fi
}
step_type() {
  local row text ending means=0
  draw $SECTORS; row="WRP[$r]" last_row="WRP[$r]"
  draw ${#TEXTS[@]}; text=${TEXTS[r]}
  draw 3; ending=$r  # 0 Return, 1 Escape, 2 left open
  # Only the exact entry text leaves a sector free; any other text protects.
  [ "$text" = "$FREE_TEXT" ] && means=1
  local endings=(Return Escape nothing)
  echo "type '$text' into $row, then ${endings[ending]}"
  commit_open
  click_value "$row" || return 1
  xdotool key ctrl+a
  if [ -n "$text" ]; then xdotool type --delay 5 "$text"; else xdotool key BackSpace; fi
  case $ending in
    0) xdotool key Return; set_index "$row" "$means" ;;
    1) xdotool key Escape ;;
    2) open_row=$row open_means=$means ;;
  esac
}

failures=0 saves=0
save_and_check() {
  local how=click type=bin file
  draw 2; [ $r = 0 ] || how=ctrl+s
  draw 2; [ $r = 0 ] || type=hex
  saves=$((saves + 1))
  file="$work/soak-$saves.$type"
  echo "save by $how as $type"
  commit_open
  save_as "$how" "$file" "$type" || { failed "FAIL save $saves (seed $seed) wrote nothing"; return 1; }
  local got want
  got=$(file_bytes "$file") want=$(expected_bytes)
  if [ "$got" != "$want" ]; then
    failed "FAIL save $saves (seed $seed): saved $got
     the steps meant   $want"
    return 1
  fi
}

# What the screen showed when a step or a save failed.
shot="${KORVEX_SHOTS:-$work}/windows-soak-failure.png"
failed() { echo "$1"; failures=$((failures + 1)); import -window root "$shot" 2>/dev/null && echo "the screen: $shot"; }

start_app || { echo "windows soak: the app did not start"; exit 1; }
for ((i = 1; i <= steps; i++)); do
  printf '%3d ' "$i"
  draw 3
  case $r in
    0) step_pick_by_mouse ;;
    1) step_pick_by_keys ;;
    2) step_type ;;
  esac || { failed "FAIL step $i (seed $seed) did not finish"; break; }
  # Every 8 steps, at the end, and at random while a typed text is still
  # in its editor (Save must take it as it is shown).
  save=""
  if [ $((i % 8)) = 0 ] || [ "$i" = "$steps" ]; then save=1; elif [ -n "$open_row" ]; then draw 2; [ $r = 1 ] || save=1; fi
  if [ -n "$save" ]; then save_and_check || break; fi
done
stop_app || failed "FAIL the app did not stop (seed $seed)"
[ $failures = 0 ] || { echo "windows soak (seed $seed, $steps steps): FAILED"; exit 1; }
echo "windows soak (seed $seed, $steps steps): $saves saves, every file as the steps meant"
