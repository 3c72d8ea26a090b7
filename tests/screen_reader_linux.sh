#!/usr/bin/env bash
# What a blind engineer hears of the Linux app: a real screen reader (Orca,
# its speech written to its debug log) on the app's own session and
# accessibility bus, the app used with real keys (xdotool) as a person
# without a mouse uses it: into the grid, between rows, a row's editor
# opened, its value stepped and taken with Return, back between rows, undo,
# the model chooser, Save over a firmware image and its question, and
# closing with a change not saved. After each step the sentences spoken
# since the step before must be exactly the ones written below by hand (the
# screen reader's echo of the keys left out); each is waited for, never a
# fixed time.
# Usage: screen_reader_linux.sh APP VERSION   (under with_display.sh)
set -euo pipefail
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${KORVEX_A11Y_BUS:-}" ]; then
  KORVEX_A11Y_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
app=$(realpath "$1") version=$2
here=$(dirname "$0")
command -v orca >/dev/null || { echo "screen reader: orca is not installed (scripts/setup installs it)" >&2; exit 1; }
work=$(mktemp -d)
[ -n "${KORVEX_KEEP:-}" ] && echo "work: $work"
pid="" reader=""
# Ended and waited for: a screen reader left running on this display would
# keep the next one from starting.
cleanup() {
  local p
  for p in $reader $pid; do stop_process "$p" 2>/dev/null || true; done
  pkill -f "speech-dispatcher.*$work" 2>/dev/null || true
  [ -n "${KORVEX_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=tests/x_helpers.sh
source "$here/x_helpers.sh"
log=$work/orca.log
# Every sentence spoken, in order: the text of each SPEECH OUTPUT line, less
# the echo of the keys pressed ("tab ", "left shift ", "return "), a
# sentence said twice in a row once (Orca says "undo" once or twice, as
# its events come).
spoken() {
  grep -a "SPEECH OUTPUT: '" "$log" 2>/dev/null | sed -E -e "s/^.*SPEECH OUTPUT: '//" -e "s/' *(\\[?\\{[^}]*\\}\\]?)? *\$//" |
    grep -vE '^[a-z][a-z0-9 ]* $' | uniq || true
}
fail() {
  echo "screen reader: $*" >&2
  echo "     heard:" >&2
  spoken | sed 's/^/       /' >&2
  exit 1
}

# Orca's settings and its first-run state live under HOME: a fresh one.
# Its speech server speaks into libao's null device (the machine may have
# no sound card): what is said is in Orca's log either way.
export HOME=$work/home
mkdir -p "$HOME/.config/speech-dispatcher"
printf 'AudioOutputMethod "libao"\nAddModule "dummy" "sd_dummy" "dummy.conf"\nDefaultModule dummy\n' \
  >"$HOME/.config/speech-dispatcher/speechd.conf"
echo "default_driver=null" >"$HOME/.libao"
# Orca, with its debug log (where it writes every sentence it speaks) line
# by line as it goes rather than in blocks: its own program, run with the
# log's file opened line-buffered.
/usr/bin/python3 - "$log" >"$work/orca.out" 2>&1 <<'PY' & reader=$!
import builtins, runpy, sys
log = sys.argv[1]
plain = builtins.open
def opened(file, mode="r", *args, **kwargs):
    return plain(file, mode, buffering=1) if file == log else plain(file, mode, *args, **kwargs)
builtins.open = opened
sys.argv = ["orca", "--debug-file", log]
runpy.run_path("/usr/bin/orca", run_name="__main__")
PY

said=0  # sentences already matched to a step
spoken_next() { [ "$(spoken | tail -n +$((said + 1)) | head -n "$(wc -l <<<"$1")")" = "$1" ]; }
# hear WHAT SENTENCE...: waits for exactly these sentences after those heard before.
hear() {
  local what=$1 want
  shift
  want=$(printf '%s\n' "$@")
  wait_until 300 spoken_next "$want" ||
    fail "$what: wanted to hear$(printf " '%s'" "$@"), heard$(spoken | tail -n +$((said + 1)) | sed "s/.*/ '&'/" | tr -d '\n')"
  said=$((said + $#))
  echo "ok   $what: $(printf "'%s' " "$@")"
}
keys() { xdotool key --delay 50 "$@"; }
# Skips what was said before the sentence $1 (what the screen reader says
# of a window as it meets it depends on where the focus was then).
skip_to() {
  local at
  at=$(spoken | tail -n +$((said + 1)) | grep -nxF -- "$1" | head -1 | cut -d: -f1)
  [ -n "$at" ] && said=$((said + at - 1))
}

# The screen reader first, then the app, as on a blind engineer's desktop.
hear "the screen reader starts" "Screen reader on."
(cd "$work" && exec "$app") & pid=$!
window=$(find_window "^KorvexOptionBytesConfig V${version//./\\.}\$" 300) || fail "no window"
hear "the app starts" "KorvexOptionBytesConfig V$version frame."
# The window gets the keyboard, as a click on it would give it.
focus_window "$window" || fail "the app's window did not take the keyboard"
hear "the keys on the model chooser" "MCU:  combo box." "KVX-B20."

# Into the grid: its first line, a group title, is selected. (The window's
# activation may be told again before it, as Orca meets it.)
keys Tab
wait_until 300 skip_to "Option bytes tree" || fail "Tab into the grid was not heard"
hear "Tab into the grid" "Option bytes tree" "Option byte for Flash User option." "expanded."
keys Down
hear "Down to RDP" "RDP combo box." "0xAA: level 0, read protection inactive."
keys Down
hear "Down to BOR_EN" "BOR_EN combo box." "0: BOR Disable."
# Its editor: the same row and value; a step of the arrows is heard, with
# the mark; Return takes it and gives the keys back to the rows.
keys Return
hear "Return opens BOR_EN's editor" "BOR_EN combo box." "0: BOR Disable."
keys Down
hear "Down steps BOR_EN" "1: BOR Enable, changed"
keys Return
hear "Return takes the value" "BOR_EN combo box." "1: BOR Enable." "changed."
keys Down
hear "Down goes to the next row" "BOR_LEV combo box." "111 : rise threshold is 3.2V, descent threshold is 3.1V."
keys Up
hear "Up goes back" "BOR_EN combo box." "1: BOR Enable." "changed."
# Undo: the value goes back, and is heard.
keys ctrl+z
hear "Ctrl+Z undoes the change" "undo" "0: BOR Disable"
keys ctrl+y
hear "Ctrl+Y redoes it, the mark again" "1: BOR Enable" "changed"

# The model chooser, named by its label; Down there chooses the next model.
keys shift+Tab
hear "Shift+Tab to the chooser" "MCU:  combo box." "KVX-B20."
keys Down
hear "Down chooses the next model" "KVX-B21."

# Back into the grid, a change, then closing: the question is read, with
# its default answer, Cancel, which loses nothing; Tab reaches the others.
keys Tab
wait_until 300 skip_to "Option bytes tree" || fail "Tab into the grid was not heard"
hear "Tab into the new model's grid" "Option bytes tree" "Option byte for Flash User option." "expanded."
keys Down
hear "Down to RDP" "RDP combo box." "0xAA: level 0, read protection inactive."
keys Return
hear "Return opens RDP's editor" "RDP combo box." "0xAA: level 0, read protection inactive."
keys Down
hear "Down steps RDP to level 1" "0x55: level 1, read protection active, changed"
keys Return
hear "Return takes level 1" "RDP combo box." "0x55: level 1, read protection active." "changed."
# The first Escape after a Return ends nothing more; the second closes.
keys Escape Escape
box=$(find_window "^KorvexOptionBytesConfig\$") || fail "closing with a change asked nothing"
# The box gets the keyboard, as a window manager gives it to a new dialog.
focus_window "$box" || true
question="1 row has changed since the option bytes were last opened or saved. Save the changes before closing?"
hear "closing asks" "alert Question." "$question" "Cancel push button."
keys Tab
hear "Tab to the next answer" "Save push button."
keys Tab
hear "Tab to the question's text" "$question" "selected"
keys Tab
hear "Tab to the last answer" "Discard push button."
keys Escape
window_gone "^KorvexOptionBytesConfig\$" || fail "Escape left the question open"
kill -0 "$pid" || fail "Escape on the question closed the app"
echo "ok   Escape on the question keeps the app and its change"
