#!/usr/bin/env bash
# Makes the ELF files the reader's tests read, with Debian's Cortex-M
# toolchain (gcc-arm-none-eabi) and the host's compiler; run it from
# anywhere and commit what it writes. The files are linked without page
# alignment (-n) and stripped of what no test reads, to stay small.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ob=${KORVEX_OB:-korvex-ob}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > firmware.c <<'C'
extern unsigned long _estack;
void reset(void);
__attribute__((section(".vectors"), used)) const void* const vectors[2] = {&_estack, (void*)reset};
__attribute__((section(".calibration"), used)) const unsigned char calibration[8] = {1, 2, 3, 4, 5, 6, 7, 8};
int counter = 5;
volatile int sink;
void reset(void) { for (;;) sink = counter++; }
C
# Flash at 0x08000000 (vectors, code, then the initial values of .data,
# placed in RAM), calibration in a segment of its own at 0x08008000.
cat > firmware.ld <<'LD'
ENTRY(reset)
MEMORY { FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 64K  RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 8K }
_estack = ORIGIN(RAM) + LENGTH(RAM);
SECTIONS {
  .vectors : { KEEP(*(.vectors)) } > FLASH
  .text : { *(.text*) *(.rodata*) } > FLASH
  .data : { *(.data*) } > RAM AT > FLASH
  .bss : { *(.bss*) } > RAM
  .calibration 0x08008000 : { KEEP(*(.calibration)) } > FLASH
  .korvex_option_bytes 0x1FFF0E80 : { KEEP(*(.korvex_option_bytes)) }
  /DISCARD/ : { *(.comment) *(.ARM.attributes) }
}
LD
cc_arm() { arm-none-eabi-gcc -mcpu=cortex-m0 -mthumb -Os -nostdlib -ffreestanding -Wl,-n "$@"; }

cc_arm -T firmware.ld firmware.c -o "$here/firmware.elf"
"$ob" header KVX-B20 --set RDP=0x55 -o options.h
printf '#include "options.h"\n' > options.c
cc_arm -I. -T firmware.ld firmware.c options.c -o "$here/with-options.elf"
arm-none-eabi-strip --strip-all "$here/with-options.elf" -o "$here/stripped.elf"
# A block section of 12 bytes, no model's block.
printf '__attribute__((section(".korvex_option_bytes"), used)) static const unsigned char b[12] = {0};\n' > short.c
cc_arm -T firmware.ld firmware.c short.c -o "$here/short-block.elf"
# Calibration placed over the code: ld is told not to mind.
sed 's/.calibration 0x08008000/.calibration 0x08000004/' firmware.ld > overlap.ld
cc_arm -Wl,--no-check-sections -T overlap.ld firmware.c -o "$here/overlap.elf"
# Not linked firmware: an object file, a big-endian one, a 64-bit one.
arm-none-eabi-gcc -mcpu=cortex-m3 -mthumb -Os -c firmware.c -o "$here/object.o"
arm-none-eabi-gcc -mcpu=cortex-m3 -mthumb -mbig-endian -Os -c firmware.c -o "$here/big-endian.o"
cc -Os -c firmware.c -o "$here/host-64.o"
for f in "$here"/*.o; do arm-none-eabi-strip --strip-all "$f" 2>/dev/null || strip --strip-all "$f"; done
# What the toolchain's own converter makes of the firmware: the oracle of
# what the reader places.
arm-none-eabi-objcopy -O ihex "$here/firmware.elf" "$here/firmware.hex"
arm-none-eabi-objcopy -O ihex "$here/with-options.elf" "$here/with-options.hex"
