# A wine prefix of the Windows app's tests, sourced by them: its fonts are
# named, so that what the app draws, and where, depends on no font that a
# machine happens to have. The app asks for Consolas, and where Consolas is
# missing (as in wine) for the toolkit's fixed-pitch face, Courier New,
# which wine would otherwise take from whatever the machine's fontconfig
# offers for it (Liberation Mono where installed, DejaVu Sans Mono
# elsewhere: rows 22 or 19 pixels high). Here both are DejaVu Sans Mono
# (fonts-dejavu-core, which scripts/setup installs), and that face is linked
# (FontLink SystemLink, as Windows links its CJK fonts to its Latin ones) to
# WenQuanYi Micro Hei for the full-width characters. Everything else wine
# draws with the fonts it ships.
#
# KORVEX_WINE_FONT names another face for them, KORVEX_WINE_DPI another
# resolution than 96 dots per inch (144 draws every text and row half as
# large again); each pair has a prefix of its own. Sets and exports
# WINEPREFIX; the prefix lives under $1 (default build/windows) and is made
# once.
wine_prefix_for_tests() {
  local face=${KORVEX_WINE_FONT:-DejaVu Sans Mono} dpi=${KORVEX_WINE_DPI:-96} folder=${1:-build/windows}
  WINEPREFIX=$(realpath -m "$folder")/wine-${face// /-}-$dpi
  export WINEPREFIX WINEDEBUG=-all
  [ -f "$WINEPREFIX/.korvex-fonts" ] && return 0
  mkdir -p "$WINEPREFIX"
  local asked linked
  for asked in Consolas "Courier New"; do
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$asked" /t REG_SZ /d "$face" /f >/dev/null || return 1
  done
  for linked in Consolas "Courier New" "$face"; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$linked" \
      /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null || return 1
  done
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null || return 1
  # The registry is written when the server ends (up to 2 minutes).
  timeout 120 wineserver -w || return 1
  touch "$WINEPREFIX/.korvex-fonts"
}
