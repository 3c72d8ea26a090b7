#!/usr/bin/env bash
# The Windows korvex-ob (under wine) writes the same bytes as the Linux one:
# write, convert both ways and merge (of HEX and of ELF firmware), with names
# beyond the ANSI code page.
# Usage: compare_windows.sh LINUX_KORVEX_OB WINDOWS_KORVEX_OB_EXE
set -uo pipefail
linux=$(realpath "$1") windows=$(realpath "$2")
fixtures=$(cd "$(dirname "$0")/data/elf" && pwd)
command -v wine >/dev/null || { echo "compare: wine is not installed"; exit 77; }
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir linux windows
head -c 70000 /dev/urandom > fw.bin   # 0x1A and CR LF bytes included
"$linux" convert fw.bin fw.hex --base 0x08000000 >/dev/null || exit 1
cp "$fixtures/with-options.elf" fw.elf || exit 1

# name | arguments, with OUT for the output folder
jobs=(
  "write hex|write KVX-B30 -o OUT/Ωmega.hex --set BOR_EN=1 --set WRP[3]=0"
  "write bin|write KVX-B20 -o OUT/日本.bin --set RDP=0x55"
  "bin to hex|convert fw.bin OUT/fw-Ω.hex --base 0x08000000"
  "hex to bin|convert fw.hex OUT/fw-日本.bin"
  "merge|merge fw.hex KVX-B20 -o OUT/production.hex --set RDP=0x55"
  "write from a production file|write KVX-B20 -o OUT/from-production.bin --in OUT/production.hex --set WRP[0]=0"
  "merge of ELF firmware|merge fw.elf KVX-B20 --replace -o OUT/from-elf.hex --set BOR_EN=0"
)
failures=0
for job in "${jobs[@]}"; do
  IFS='|' read -r name args <<<"$job"
  # shellcheck disable=SC2086
  "$linux" ${args//OUT/linux} >/dev/null 2>linux.err
  linux_status=$?
  # shellcheck disable=SC2086
  wine "$windows" ${args//OUT/windows} >/dev/null 2>windows.err
  windows_status=$?
  if [ "$linux_status" != "$windows_status" ]; then
    echo "FAIL $name: exit $linux_status on Linux, $windows_status under wine ($(cat windows.err))"
    failures=$((failures + 1))
  fi
done
for file in linux/*; do
  other=windows/$(basename "$file")
  if [ ! -f "$other" ]; then
    echo "FAIL $(basename "$file"): not written under wine (found: $(ls windows | tr '\n' ' '))"
    failures=$((failures + 1))
  elif ! cmp -s "$file" "$other"; then
    echo "FAIL $(basename "$file"): the bytes differ"
    failures=$((failures + 1))
  else
    echo "same bytes: $(basename "$file") ($(stat -c %s "$file") bytes)"
  fi
done
[ "$(ls windows | wc -l)" = "$(ls linux | wc -l)" ] || { echo "FAIL other files under wine: $(ls windows)"; failures=$((failures + 1)); }
# The manifest that makes the process's code page UTF-8 is in the exe.
grep -q "activeCodePage" "$windows" || { echo "FAIL korvex-ob.exe has no UTF-8 manifest"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ]
