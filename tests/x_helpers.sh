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
