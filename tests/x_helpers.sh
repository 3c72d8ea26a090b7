# Shell helpers of the smoke tests, sourced by them.

# The id of a visible window whose caption matches the regex $1, waiting up
# to $2 tenths of a second (default 100).
find_window() {
  local w=""
  for _ in $(seq "${2:-100}"); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}

# Waits until no visible window's caption matches $1 (up to 10 s).
window_gone() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

# Photographs window $1 (or "root") into $2 once it is drawn: more than a
# few colours in it (up to 10 s; the last picture stays either way).
shoot_when_drawn() {
  for _ in $(seq 100); do
    import -window "$1" "$2"
    [ "$(identify -format %k "$2")" -gt 8 ] && return 0
    sleep 0.1
  done
  return 1
}

# Photographs the screen into $2 once it differs from the picture $1 (a menu
# or box has come up), up to 10 s.
shoot_when_changed() {
  for _ in $(seq 100); do
    import -window root "$2"
    [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" != 0 ] && return 0
    sleep 0.1
  done
  return 1
}

# Waits until two pictures of window $1 in a row are the same (it has
# finished drawing), up to 10 s; $2 is a scratch folder.
wait_still() {
  import -window "$1" "$2/still-a.png" || return 1
  for _ in $(seq 100); do
    import -window "$1" "$2/still-b.png" || return 1
    [ "$(compare -metric AE "$2/still-a.png" "$2/still-b.png" null: 2>&1 || true)" = 0 ] && return 0
    mv "$2/still-b.png" "$2/still-a.png"
  done
  return 1
}
