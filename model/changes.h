// What an image changes against a base (the family's defaults, or another
// file): each field whose text differs, and for the few settings that can
// shut a person out of the chip (read protection, the debug pins, the reset
// pin, the boot source) what follows from the change, in one sentence.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/family.h"
#include "model/image.h"

namespace korvex {

struct FieldChange {
  std::string name;
  std::string from;         // the base's text
  std::string to;           // the image's text
  std::string consequence;  // empty for the fields that cannot shut anyone out
};

// A byte whose bits of no field differ (complements left out); the
// read-protection byte of a family without an RDP field is one, with its
// consequence.
struct ByteChange {
  std::size_t index;
  std::string consequence;
};

struct Changes {
  std::vector<FieldChange> fields;     // grid order
  std::vector<ByteChange> otherBytes;  // in byte order
};

Changes changesBetween(const LayoutFamily& family, const OptionByteImage& base, const OptionByteImage& image);

// The changes as lines: "NAME: from -> to", under it "  " and the
// consequence where there is one, then "byte 4 (no field or complement):
// 0xFF -> 0x1F" for each other byte (and its consequence).
std::vector<std::string> changeLines(const Changes& changes, const OptionByteImage& base, const OptionByteImage& image);

}  // namespace korvex
