#!/usr/bin/env bash
# The firmware project of tests/firmware built as a firmware team builds
# it: Ninja, Debian's Cortex-M toolchain through a cross toolchain file, and
# korvex-ob's CMake package, installed and from the build tree.
#   - its production HEX is the toolchain's own HEX of the firmware merged
#     with the option bytes, byte for byte;
#   - touching the preset makes the HEX again and nothing else; new
#     settings do the same, and changed code relinks and makes it again;
#   - a preset that breaks the policy fails the build, names the rule, and
#     leaves no production HEX, not even the one made before.
# Usage: firmware_build_test.sh BUILD_DIR KORVEX_OB
set -euo pipefail
build=$(cd "$1" && pwd)
ob=$2
here=$(cd "$(dirname "$0")" && pwd)
for tool in arm-none-eabi-gcc arm-none-eabi-objcopy ninja; do
  command -v "$tool" >/dev/null || { echo "FAILED: $tool is not installed (scripts/setup installs it)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# korvex-ob installed by its own rules (those of cli/: the program and the
# package, without the documents the whole build makes).
cmake -DCMAKE_INSTALL_PREFIX="$work/prefix" -DCMAKE_INSTALL_COMPONENT=korvex-ob -P "$build/cli/cmake_install.cmake" \
  >/dev/null
cp -r "$here/firmware" "$work/src"

# Configures and builds in $work/$1 with the package found through $2.
configure() {
  cmake -S "$work/src" -B "$work/$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/src/arm-none-eabi.cmake" \
    -DCMAKE_PREFIX_PATH="$2" >"$work/$1.configure.log" 2>&1 || { cat "$work/$1.configure.log"; return 1; }
}
# The steps a build runs ("[1/2] ..."), one a line.
steps() { ninja -C "$work/$1" 2>&1 | grep -E '^\[[0-9]+/[0-9]+\]' | sed -E 's/^\[[0-9]+\/[0-9]+\] //'; }

# The oracle: the toolchain's own HEX of the firmware, merged by korvex-ob.
oracle() {
  arm-none-eabi-objcopy -O ihex "$work/$1/fw.elf" "$work/$1/objcopy.hex"
  "$ob" merge "$work/$1/objcopy.hex" KVX-B20 --in "$work/src/line3.json" "${@:2}" -o "$work/$1/oracle.hex" >/dev/null
}

for kind in installed build-tree; do
  prefix=$work/prefix
  [ "$kind" = build-tree ] && prefix=$build
  configure "$kind" "$prefix" || { fail "$kind: the project does not configure"; continue; }
  grep -q "KORVEX_OB_EXECUTABLE:FILEPATH=$prefix" "$work/$kind/CMakeCache.txt" ||
    fail "$kind: korvex-ob is not the one of $prefix: $(grep KORVEX_OB_EXECUTABLE "$work/$kind/CMakeCache.txt")"
  ninja -C "$work/$kind" >"$work/$kind.build.log" 2>&1 || { cat "$work/$kind.build.log"; fail "$kind: the build fails"; continue; }
  oracle "$kind" --set IWDG_SW=0
  cmp "$work/$kind/fw-production.hex" "$work/$kind/oracle.hex" ||
    fail "$kind: the production HEX is not objcopy's HEX merged with the option bytes"
done

# What a change makes again (in the installed package's build).
b=installed
touch "$work/src/line3.json"
made=$(steps $b)
[ "$made" = "Option bytes of KVX-B20 into fw-production.hex" ] || fail "touching the preset ran: $made"
[ -z "$(steps $b)" ] || fail "a second build after touching the preset ran steps"
cmake "$work/$b" -DLINE3_SETTINGS="IWDG_SW=0;BOR_EN=0" >/dev/null
made=$(steps $b | grep -v 'Re-running CMake' || true)
[ "$made" = "Option bytes of KVX-B20 into fw-production.hex" ] || fail "new settings ran: $made"
oracle $b --set IWDG_SW=0 --set BOR_EN=0
cmp "$work/$b/fw-production.hex" "$work/$b/oracle.hex" || fail "the production HEX does not hold the new settings"
echo "static int unused_since_line4;" >>"$work/src/main.c"
echo "int touched(void) { return 4; }" >>"$work/src/main.c"
made=$(steps $b)
grep -q 'Linking C executable fw.elf' <<<"$made" && grep -q 'Option bytes of KVX-B20' <<<"$made" ||
  fail "changed code did not relink and make the HEX again: $made"
oracle $b --set IWDG_SW=0 --set BOR_EN=0
cmp "$work/$b/fw-production.hex" "$work/$b/oracle.hex" || fail "the production HEX does not hold the new firmware"

# Make, which unlike Ninja does not track commands, makes the HEX again
# for new settings too.
cmake -S "$work/src" -B "$work/make" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$work/src/arm-none-eabi.cmake" \
  -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
make -C "$work/make" >/dev/null
cmake "$work/make" -DLINE3_SETTINGS="IWDG_SW=0;BOR_EN=0;NRST_MODE=0" >/dev/null
make -C "$work/make" >/dev/null
oracle make --set IWDG_SW=0 --set BOR_EN=0 --set NRST_MODE=0
cmp "$work/make/fw-production.hex" "$work/make/oracle.hex" || fail "make: the production HEX does not hold new settings"

# A preset that breaks the policy: read protection off.
sed -i 's/"bytes": "55 B8 AA 47/"bytes": "AA B8 55 47/; s/"0x55: level 1, read protection active"/"0xAA: level 0, read protection inactive"/' \
  "$work/src/line3.json"
if ninja -C "$work/$b" >"$work/breach.log" 2>&1; then
  fail "a preset that breaks the policy builds"
fi
grep -q "korvex-ob: RDP: holds '0xAA: level 0, read protection inactive'; the policy allows '0x55: level 1, read protection active'" \
  "$work/breach.log" || fail "the failed build does not name the rule: $(cat "$work/breach.log")"
grep -q "nothing was written" "$work/breach.log" || fail "the failed build does not say nothing was written"
[ ! -e "$work/$b/fw-production.hex" ] || fail "a production HEX is left after the policy breach"
echo "--- the build on a policy breach:"
grep -E '^(FAILED|korvex-ob|ninja: build stopped)' "$work/breach.log"
ls "$work/$b"/*.hex 2>/dev/null | sed "s|$work/$b/|left: |" || true

[ "$failures" -eq 0 ] && echo "firmware build: the production HEX as objcopy + merge make it, made again only when needed, none on a breach"
[ "$failures" -eq 0 ]
