#!/usr/bin/env bash
# The Windows zip as a user gets it: unpacked, it holds korvex-ob.exe, the
# licence and README-Windows.txt, and the unpacked korvex-ob.exe runs under
# wine and writes the Linux build's bytes. Usage: windows_zip_test.sh ZIP LINUX_KORVEX_OB
set -euo pipefail
zip=$(realpath "$1") linux=$(realpath "$2")
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 -m zipfile -e "$zip" .
folder=$(basename "$zip" .zip)
for f in korvex-ob.exe korvex-obconfig.exe LICENSE.txt README-Windows.txt licenses/libcli11-dev.txt \
  licenses/nlohmann-json3-dev.txt licenses/wx3.2-headers.txt licenses/libpng16-16.txt licenses/libz-mingw-w64.txt \
  licenses/mingw-w64-x86-64-dev.txt licenses/gcc-mingw-w64-x86-64-posix-runtime.txt; do
  [ -f "$folder/$f" ] || { echo "zip: $f missing"; exit 1; }
done
imports=$(x86_64-w64-mingw32-objdump -p "$folder/korvex-ob.exe" | sed -n 's/.*DLL Name: //p' | tr '\n' ' ')
case "$imports" in
  *libstdc++*|*libgcc*|*winpthread*) echo "zip: korvex-ob.exe needs DLLs Windows lacks: $imports"; exit 1 ;;
esac
wine "$folder/korvex-ob.exe" write KVX-B30 -o windows.hex --set BOR_EN=1 >/dev/null
"$linux" write KVX-B30 -o linux.hex --set BOR_EN=1 >/dev/null
cmp windows.hex linux.hex
echo "zip: $(ls "$folder" | tr '\n' ' ')- korvex-ob.exe (imports: $imports) writes the Linux bytes"
