#!/usr/bin/env bash
# Runs a GUI test on the current X display, or on a private Xvfb when there
# is none (CI). Dconf and overlay scroll bars are kept out of the way.
export GSETTINGS_BACKEND=memory GTK_OVERLAY_SCROLLING=0
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
