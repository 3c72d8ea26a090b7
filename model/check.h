// What a chip should never receive, and what Save does to an image whose
// grid was left as it was.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/family.h"
#include "model/image.h"

namespace korvex {

// Problems of an image, one sentence each: complement pairs that do not
// match, an RDP byte other than 0xAA or 0x55 (0xCC is the irreversible
// level 2), address codes outside their sequence, and bits of no field that
// differ from the family's defaults.
std::vector<std::string> checkImage(const LayoutFamily& family, const OptionByteImage& image);

// The read protection byte (kReadProtectionByte, in every family), when it
// is 0xCC: level 2, which a chip never leaves. nullopt for any other value.
std::optional<std::size_t> level2Byte(const LayoutFamily& family, const OptionByteImage& image);

// Nothing here ever writes level 2: a read-protection byte of 0xCC becomes
// 0x55 (level 1, as the chip reads any value but 0xAA and 0xCC). Families
// with an RDP field get that from the field already; this also covers a
// family without one, whose byte 0 no field rewrites.
void neverLevel2(OptionByteImage& image);

// Writes every field back with the value it shows, then the complements: an
// RDP byte other than 0xAA becomes 0x55, as a save of the unchanged grid does.
void resave(const LayoutFamily& family, OptionByteImage& image);

// Bytes whose bits of no field differ between two images of the family
// (complement bytes left out): what a field-by-field comparison cannot show.
std::vector<std::size_t> bytesDifferingOutsideFields(const LayoutFamily& family, const OptionByteImage& a,
                                                     const OptionByteImage& b);

}  // namespace korvex
