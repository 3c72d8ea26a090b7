# Shell helpers of the smoke tests, sourced by them.
#
# Every wait here is for a condition (a window shown or gone, drawn, still,
# a file written), checked every tenth of a second until it holds or the
# timeout passes; the timeout only matters when something is broken.

# "X Y W H" of place $2 labelled $3 (empty: none) in the app's layout
# report $1 (KORVEX_LAYOUT_REPORT: "WHAT X Y W H LABEL" lines); fails when
# the report does not show it.
layout_place() {
  [ -s "$1" ] || return 1
  awk -v what="$2" -v label="${3:-}" '
    $1 == what { rest = $0; for (i = 1; i <= 5; ++i) sub(/^[^ ]+ ?/, "", rest) }
    $1 == what && rest == label { print $2, $3, $4, $5; found = 1; exit }
    END { exit !found }' "$1"
}

# The middle, "X Y", of that place; fails when the report does not show it.
layout_middle() { layout_place "$@" | awk '{ print $1 + int($3 / 2), $2 + int($4 / 2) }' | grep .; }

# Runs the command until it succeeds, up to $1 tenths of a second.
wait_until() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# Waits until process $1 has ended, up to $2 tenths of a second (default
# 100); fails while it still runs.
process_ended() { ! kill -0 "$1" 2>/dev/null; }
wait_ended() { wait_until "${2:-100}" process_ended "$1"; }

# Waits until file $1 exists, up to $2 tenths of a second (default 100).
wait_file() { wait_until "${2:-100}" test -f "$1"; }

# Waits until the file at $1 is another file than inode $2 (replaced by a
# rename), up to 10 s.
file_replaced() { [ "$(stat -c %i "$1" 2>/dev/null)" != "$2" ]; }
wait_replaced() { wait_until 100 file_replaced "$1" "$2"; }

# Gives window $1 the X focus and waits until it has it, up to $2 seconds
# (default 10). xdotool's own --sync waits without end when the window never
# takes the focus (one that went away meanwhile, one being remapped).
focus_window() { timeout "${2:-10}" xdotool windowfocus --sync "$1"; }

# Ends process $1: TERM, then KILL when it has not ended within 10 s; then
# reaps it. Fails when even KILL did not end it within 10 s.
stop_process() {
  kill "$1" 2>/dev/null || true
  wait_ended "$1" || { kill -KILL "$1" 2>/dev/null || true; wait_ended "$1"; } || return 1
  wait "$1" 2>/dev/null || true
}

visible_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 | grep .; }

# The id of a visible window whose caption matches the regex $1, waiting up
# to $2 tenths of a second (default 100).
find_window() { wait_until "${2:-100}" visible_window "$1"; }

# Waits until no visible window's caption matches $1 (up to 10 s).
no_visible_window() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
window_gone() { wait_until 100 no_visible_window "$1"; }

shot_has_colours() { import -window "$1" "$2" && [ "$(identify -format %k "$2")" -gt "$3" ]; }

# Photographs window $1 (or "root") into $2 once it is drawn: more than $3
# colours in it (default 8; up to 10 s; the last picture stays either way).
shoot_when_drawn() { wait_until 100 shot_has_colours "$1" "$2" "${3:-8}"; }

shot_differs() { import -window root "$2" && [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" != 0 ]; }

# Photographs the screen into $2 once it differs from the picture $1 (a menu
# or box has come up), up to 10 s.
shoot_when_changed() { wait_until 100 shot_differs "$1" "$2"; }

shot_same_as_last() {
  import -window "$1" "$2/still-b.png" || return 1
  [ "$(compare -metric AE "$2/still-a.png" "$2/still-b.png" null: 2>&1 || true)" = 0 ] && return 0
  mv "$2/still-b.png" "$2/still-a.png"
  return 1
}

# Waits until two pictures of window $1 in a row are the same (it has
# finished drawing), up to 10 s; $2 is a scratch folder.
wait_still() {
  import -window "$1" "$2/still-a.png" || return 1
  wait_until 100 shot_same_as_last "$1" "$2"
}

# The accessibility tests of both apps (accessibility_tree, the Linux and
# the Windows reader, print the same columns). The grid's lines in a tree
# read on standard input, as "group|row | name | value | states |
# description", with only the states selected and focused kept. On Linux a
# row is a combo box among the grid's children; so is the open list editor
# after them, which has no text and tells its value as its description (a
# line's description is empty or "changed").
a11y_grid_lines() {
  awk -F' [|] ' '
    { kind = "" }
    $3 == "Option bytes" { grid = $1 + 1 }
    $2 == "outline item" || $2 == "tree item" { kind = "group" }
    $2 == "row" || $2 == "table row" { kind = "row" }
    $2 == "combo box" && $1 == grid && !($4 == "" && $6 != "" && $6 != "changed") { kind = "row" }
    kind != "" {
      states = ""
      n = split($5, words, " ")
      for (i = 1; i <= n; ++i)
        if (words[i] == "selected" || words[i] == "focused") states = states (states == "" ? "" : " ") words[i]
      print kind " | " $3 " | " $4 " | " states " | " $6
    }'
}
# What those lines must be for KVX-B20 after RDP is set to level 1, "0" is
# typed into WRP[2] and BOR_LEV's name is clicked: the unchanged rows as
# korvex-ob ($1) shows the model's defaults, the two changed ones and
# their group titles described as "changed", BOR_LEV selected and focused.
a11y_expected() {
  "$1" show KVX-B20 | awk '
    NR > 3 && /^[^ ]/ { print "group | " $0 " |  |  | " ($0 ~ /User option|WRP/ ? "changed" : "") }
    /^  [^ ]/ {
      sub(/^  /, ""); eq = index($0, " = "); name = substr($0, 1, eq - 1); value = substr($0, eq + 3)
      state = ""; description = ""
      if (name == "RDP") { value = "0x55: level 1, read protection active"; description = "changed" }
      if (name == "WRP[2]") { value = "0"; description = "changed" }
      if (name == "BOR_LEV") state = "selected focused"
      print "row | " name " | " value " | " state " | " description
    }'
}
# Compares the grid's lines of the tree in $2 with a11y_expected; prints
# the difference and fails when they differ.
a11y_matches() {
  local expected
  expected=$(a11y_expected "$1")
  [ -n "$expected" ] || { echo "korvex-ob showed no rows" >&2; return 1; }
  diff <(echo "$expected") <(a11y_grid_lines <<<"$2") | sed 's/^/     /' >&2
  [ "${PIPESTATUS[0]}" = 0 ]
}
