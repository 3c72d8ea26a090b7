#!/usr/bin/env bash
# git diff of option-byte files through korvex-ob as a textconv driver, set
# up as docs/build-integration.md says: the fields that changed, not bytes.
# Usage: git_textconv_test.sh KORVEX_OB
set -euo pipefail
ob=$1
command -v git >/dev/null || { echo "git_textconv: git is not installed"; exit 77; }
repo=$(mktemp -d)
trap 'rm -rf "$repo"' EXIT
cd "$repo"
git init -q .
git config user.email test@example.org
git config user.name test
# The setup the docs give (with this build's korvex-ob).
git config diff.kvx-b20.textconv "$ob show KVX-B20 --in"
git config diff.kvx-b20.binary true
echo '*.hex diff=kvx-b20' > .gitattributes
echo '*.bin diff=kvx-b20' >> .gitattributes
"$ob" write KVX-B20 -o line3.hex --set RDP=0x55 >/dev/null
"$ob" write KVX-B20 -o line3.bin --set RDP=0x55 >/dev/null
git add . && git commit -qm first
"$ob" write KVX-B20 -o line3.hex --set RDP=0x55 --set BOR_EN=1 --set "WRP[3]=0" >/dev/null
"$ob" write KVX-B20 -o line3.bin --set RDP=0x55 --set BOR_EN=1 --set "WRP[3]=0" >/dev/null
failures=0
for file in line3.hex line3.bin; do
  changed=$(git diff --no-color -U0 -- "$file" | grep -E '^[-+] ' | grep -v '^[-+]bytes:' | sort)
  expected=$(printf '%s\n' \
    "+  BOR_EN = 1: BOR Enable" "+  WRP[3] = 0: Write Protection" \
    "-  BOR_EN = 0: BOR Disable" "-  WRP[3] = 1: No Write Protection" | sort)
  if [ "$changed" != "$expected" ]; then
    echo "FAILED: git diff of $file shows:"
    git diff --no-color -U0 -- "$file"
    failures=$((failures + 1))
  fi
  # The bytes line changed too, as a line of its own.
  git diff --no-color -U0 -- "$file" | grep -q '^+bytes: AA' && { echo "FAILED: $file: RDP is 0x55"; failures=$((failures + 1)); }
  git diff --no-color -U0 -- "$file" | grep -q '^+bytes: 55' || { echo "FAILED: $file: no bytes line"; failures=$((failures + 1)); }
done
[ "$failures" -eq 0 ] && echo "git textconv: the fields that changed, for .hex and .bin"
[ "$failures" -eq 0 ]
