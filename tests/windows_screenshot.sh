#!/usr/bin/env bash
# The README's picture of the Windows app under wine: KVX-A20 (its texts hold
# full-width colons) with BOR_EN changed, so its row is drawn bold. The tests'
# wine prefix (wine_prefix.sh) draws Consolas as DejaVu Sans Mono and links
# the full-width characters to WenQuanYi Micro Hei, as Windows links its CJK
# fonts; without that link wine would draw them as boxes.
# Usage: windows_screenshot.sh APP_EXE VERSION PICTURE
set -euo pipefail
app=$1 version=$2 shot=$3
# shellcheck source=tests/windows_input.sh
source "$(dirname "$0")/windows_input.sh"
start_app --model KVX-A20 || exit 1
# BOR_EN's value clicked and Down: its second entry.
click_value BOR_EN
xdotool key Down
# SDK_STRT's name selected, so BOR_EN shows bold on its own.
click_place name SDK_STRT
window=$(find_window "$KVX_CAPTION")
wait_still "$window" "$work"
import -window "$window" "$shot"
echo "screenshot: $shot"
