// Firmware as the linker writes it: a 32-bit little-endian ELF file.
//
// What a chip receives is the file's loadable segments (program headers of
// type PT_LOAD), each segment's bytes in the file (p_filesz of them, from
// p_offset) at its physical address (p_paddr): the address in flash, where
// initialised data is copied from. Zero-filled memory (p_memsz beyond
// p_filesz) is not in the file and nothing is placed for it. Sections are
// read only for one: `.korvex_option_bytes`, the option-byte block that
// firmware carries (c_header.h makes it), whose bytes are placed at its load
// address even when no segment holds it.
//
// Refused, each with a message that names the file: anything that is no
// ELF file, a 64-bit or big-endian one, headers or bytes past the end of the
// file, a file with no loadable bytes (an object file rather than the
// linked firmware), segments that overlap where they are placed, bytes past
// address 0xFFFFFFFF, and an option-byte section that is empty, has no
// bytes in the file or is given twice. Whether the section is a model's
// whole block is judged by the caller (option_reader.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/status.h"
#include "output/intel_hex.h"

namespace korvex {

inline constexpr char kOptionBytesSection[] = ".korvex_option_bytes";

// An ELF file is read whole (its headers say where its bytes lie); larger
// than this it is refused.
inline constexpr std::size_t kMaxElfFile = std::size_t{256} << 20;
// "'name' holds more than 256 MiB, ...": the refusal of a larger file.
Status elfTooLarge(const std::string& name);

// Whether `head` starts as an ELF file does ("\x7F" "ELF").
bool looksLikeElf(std::string_view head);

// A run of the file's bytes and the address it is placed at.
struct ElfRun {
  std::uint32_t address = 0;
  std::uint64_t offset = 0;  // in the file
  std::uint32_t size = 0;
};

struct ElfFirmware {
  std::vector<ElfRun> segments;  // loadable, with bytes, in address order
  std::uint32_t entry = 0;
  // The option-byte section, and whether a segment already places its bytes.
  std::optional<ElfRun> optionBytes;
  bool optionBytesInSegment = false;
};

// Reads the headers of `file` (named `name` in messages).
Status parseElf(std::string_view file, const std::string& name, ElfFirmware& firmware);

// Every byte a chip receives, by address: the segments, then the
// option-byte section when no segment holds it.
Status forEachElfRun(std::string_view file, const ElfFirmware& firmware, const HexDataHandler& onData);

// The start-address record an Intel HEX file made from the firmware
// carries, as common converters write it: none for entry 0, CS:IP (type 03)
// for an entry below 1 MiB, else the 32-bit entry (type 05).
std::optional<StartRecord> elfStartRecord(std::uint32_t entry);

}  // namespace korvex
