#include "model/check.h"

#include "model/fields.h"
#include "model/text.h"

namespace korvex {
namespace {

constexpr const char* kLevel2Problem = "RDP byte is 0xCC: read protection level 2, which disables debugging for good";

bool hasRdpField(const LayoutFamily& family) {
  for (const FieldRow& row : familyRows(family).fields)
    if (row.kind == FieldKind::Rdp) return true;
  return false;
}

}  // namespace

std::optional<std::size_t> level2Byte(const LayoutFamily&, const OptionByteImage& image) {
  if (image.bytes[kReadProtectionByte] == 0xCC) return kReadProtectionByte;
  return std::nullopt;
}

// Leaves the complement in byte 2 alone, so writeComplements has to run afterwards; otherwise byte
// 2 could still hold 0x33, the complement of 0xCC, beside a data byte of 0x55.
void neverLevel2(OptionByteImage& image) {
  if (image.bytes[kReadProtectionByte] == 0xCC) image.bytes[kReadProtectionByte] = 0x55;
}

std::vector<std::string> checkImage(const LayoutFamily& family, const OptionByteImage& image) {
  std::vector<std::string> problems;
  const auto& b = image.bytes;
  const auto complement = complementBytes(family);
  for (std::uint8_t w : family.complementWords) {
    for (unsigned i = 0; i < 2; ++i) {
      const unsigned data = 4 * w + i, comp = 4 * w + 2 + i;
      if (b[comp] != std::uint8_t(~b[data]))
        problems.push_back(formatText("byte %u is 0x%02X; it must be 0x%02X, the complement of byte %u", comp,
                                      unsigned(b[comp]), unsigned(std::uint8_t(~b[data])), data));
    }
  }
  const FamilyRows& rows = familyRows(family);
  for (const FieldRow& row : rows.fields) {
    if (row.kind == FieldKind::Rdp && b[row.byte] != 0xAA && b[row.byte] != 0x55) {
      problems.push_back(
          level2Byte(family, image)
              ? kLevel2Problem
              : formatText(
                    "RDP byte is 0x%02X, neither 0xAA (level 0) nor 0x55 (level 1); the chip reads it as level 1",
                    unsigned(b[row.byte])));
    }
    if (row.kind == FieldKind::Address && readCode(row, image) >= row.sequence.count)
      problems.push_back(row.name + " code " + std::to_string(readCode(row, image)) + " (" +
                         codeText(row, readCode(row, image)) + ") is not one of its " +
                         std::to_string(row.sequence.count) + " addresses");
  }
  // A family without an RDP field still has its read-protection byte.
  const bool level2OutsideFields = !hasRdpField(family) && level2Byte(family, image);
  if (level2OutsideFields) problems.push_back(kLevel2Problem);
  const auto owned = fieldBitMask(family);
  const OptionByteImage defaults = defaultImage(family);
  for (unsigned i = 0; i < image.length; ++i) {
    if (complement[i] || (level2OutsideFields && i == kReadProtectionByte)) continue;
    const std::uint8_t stray = (b[i] ^ defaults.bytes[i]) & ~owned[i];
    if (stray)
      problems.push_back(
          formatText("byte %u is 0x%02X; its bits 0x%02X belong to no field and should be as in the defaults (0x%02X)",
                     i, unsigned(b[i]), unsigned(stray), unsigned(defaults.bytes[i])));
  }
  return problems;
}

std::vector<std::size_t> bytesDifferingOutsideFields(const LayoutFamily& family, const OptionByteImage& a,
                                                     const OptionByteImage& b) {
  const auto owned = fieldBitMask(family);
  const auto complement = complementBytes(family);
  std::vector<std::size_t> differing;
  for (std::size_t i = 0; i < family.length; ++i)
    if (!complement[i] && ((a.bytes[i] ^ b.bytes[i]) & ~owned[i]) != 0) differing.push_back(i);
  return differing;
}

// Only an RDP row can change its byte in this loop; the other kinds write back the bits they have
// just read, so an address code past its sequence stays.
void resave(const LayoutFamily& family, OptionByteImage& image) {
  for (const FieldRow& row : familyRows(family).fields) writeCode(row, image, readCode(row, image));
  neverLevel2(image);
  writeComplements(family, image);
}

}  // namespace korvex
