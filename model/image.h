// The working copy of one model's option bytes: 128 bytes, of which the
// first `length` belong to the current family. Byte n lies at base + n.
// Bytes from length to 127 stay 0xFF and never reach a file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "model/family.h"

namespace korvex {

struct OptionByteImage {
  std::array<std::uint8_t, kImageCapacity> bytes;
  std::uint32_t base = 0;
  std::uint32_t length = 0;

  OptionByteImage() { bytes.fill(0xFF); }

  // Fills all bytes with 0xFF, then stores the family's default words that
  // are not 0xFFFFFFFF, little-endian. An unknown code stores nothing and
  // leaves base and length as they were; returns false then.
  bool reset(FamilyCode code);

  std::span<const std::uint8_t> block() const { return {bytes.data(), length}; }
};

// The family's default image, for comparisons.
OptionByteImage defaultImage(const LayoutFamily& family);

// The bytes of the block, 16 to a line after their address, as Save would
// write them: "0x1FFF0E80: AA BE 55 41 ...".
std::string addressedBytes(const OptionByteImage& image);

}  // namespace korvex
