/* KVX-B20: 64 KiB of flash at 0x08000000, 8 KiB of RAM. */
ENTRY(reset)
MEMORY {
  FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 64K
  RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 8K
}
_stack_top = ORIGIN(RAM) + LENGTH(RAM);
SECTIONS {
  .vectors : { KEEP(*(.vectors)) } > FLASH
  .text : { *(.text*) *(.rodata*) } > FLASH
  .data : { _data = .; *(.data*) _data_end = .; } > RAM AT > FLASH
  _data_load = LOADADDR(.data);
  .bss : { _bss = .; *(.bss*) *(COMMON) _bss_end = .; } > RAM
}
