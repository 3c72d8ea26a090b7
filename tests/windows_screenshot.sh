#!/usr/bin/env bash
# The README's picture of the Windows app under wine: KVX-A20 (its texts hold
# full-width colons) with BOR_EN changed, so its row is drawn bold.
#
# wine has no Consolas and, like Windows, links no fallback font to it, so
# the full-width characters would be drawn as boxes. This uses a wine prefix
# of its own in which Consolas is DejaVu Sans Mono, and that face (wine
# looks the link up by the face that stands in) is linked (FontLink
# SystemLink, as Windows links its CJK fonts to its Latin ones) to
# WenQuanYi Micro Hei, the font the Linux setup installs for the same
# characters. The other wine tests keep wine's defaults (the row positions
# they click depend on them).
# Usage: windows_screenshot.sh APP_EXE VERSION PICTURE
set -euo pipefail
app=$1 version=$2 shot=$3
export WINEDEBUG=-all WINEPREFIX
WINEPREFIX=$(realpath "$(dirname "$shot")")/wine-fonts
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
# shellcheck source=tests/x_helpers.sh
source "$(dirname "$0")/x_helpers.sh"
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Consolas /t REG_SZ /d 'DejaVu Sans Mono' /f >/dev/null
for face in Consolas "DejaVu Sans Mono"; do
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$face" \
    /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null
done
wine "$app" --model KVX-A20 &
pid=$!
window=$(find_window "^KorvexOptionBytesConfig V${version//./\\.}\$" 300) || { echo "no window"; exit 1; }
shoot_when_drawn "$window" "$work/drawn.png"
wait_still "$window" "$work"
eval "$(xdotool getwindowgeometry --shell "$window")"
# BOR_EN is the first row under the first group title; Down picks its
# second entry.
xdotool mousemove $((X + 200)) $((Y + 102)) click 1
xdotool key Down
# SDK_STRT's name selected, so BOR_EN shows bold on its own.
xdotool mousemove $((X + 60)) $((Y + 197)) click 1
wait_still "$window" "$work"
import -window "$window" "$shot"
echo "screenshot: $shot"
