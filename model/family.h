// Layout families: where a model's option bytes live and what each bit means.
//
// The option-byte image is a run of 32-bit little-endian words. In a used
// word, bytes 4w and 4w+1 hold data and bytes 4w+2 and 4w+3 hold their
// bitwise complements. Fields never read complement bytes; the write-back
// recomputes them after every field has been written.
//
// A family is pure data: its groups in grid order, one row per field (kind,
// value table or address sequence, image byte, lowest bit, width), its
// write-protection sectors and the words whose complements it maintains.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "model/value_tables.h"

namespace korvex {

using FamilyCode = std::uint16_t;

inline constexpr std::size_t kImageCapacity = 128;

enum class FieldKind : std::uint8_t {
  Rdp,      // whole byte: 0xAA is level 0, anything else shows level 1
  Choice,   // code is an index into a value table
  Address,  // code is an index into an arithmetic address sequence
  Wrp,      // one write-protection sector bit over WrpTable, free edit on
};

struct AddressSequence {
  std::uint32_t start = 0;
  std::uint32_t step = 0;
  std::uint32_t count = 0;
};

// One field of a family, as declared in its layout table. Write-protection
// sectors are not declared one by one; they follow from the family's
// WrpSectors.
struct FieldSpec {
  std::string_view name;
  std::string_view description;
  FieldKind kind;
  const ValueTable* table;   // Rdp and Choice
  AddressSequence sequence;  // Address
  std::uint8_t byte;
  std::uint8_t lowBit;
  std::uint8_t width;
};

struct GroupSpec {
  std::string_view title;
  std::uint8_t fieldCount;  // consumes the next fields of the family in order
};

// K sectors of `size` bytes from 0x08000000; sector k is bit k % 8 of byte
// baseByte + k / 8.
struct WrpSectors {
  std::uint8_t count;
  std::uint32_t size;
  std::uint8_t baseByte;
};

// Every family keeps its read protection in byte 0, 0xAA (level 0) by
// default, whether or not it has an RDP field: 0x064 has none, and its byte
// 0 stays as the defaults have it. 0xCC there is level 2, which a chip
// never leaves.
inline constexpr std::uint8_t kReadProtectionByte = 0;

inline constexpr std::string_view kWrpGroupTitle = "Option byte for Flash WRP address";
inline constexpr std::uint32_t kFlashBase = 0x08000000;

struct LayoutFamily {
  FamilyCode code;
  std::uint32_t base;
  std::uint32_t length;                // 16 or 32 bytes
  std::array<std::uint32_t, 8> words;  // defaults, word 0 first; 0xFFFFFFFF = erased, not stored
  std::span<const GroupSpec> groups;   // the WRP group is always appended last
  std::span<const FieldSpec> fields;
  WrpSectors wrp;
  std::span<const std::uint8_t> complementWords;  // in the order they are written
};

// The six families, in no particular order.
std::span<const LayoutFamily> layoutFamilies();

// nullptr for a code that is not one of the six.
const LayoutFamily* findFamily(FamilyCode code);

}  // namespace korvex
