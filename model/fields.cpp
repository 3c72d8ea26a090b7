#include "model/fields.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

#include "model/check.h"
#include "model/text.h"

namespace korvex {
namespace {

// Width 3 at lowest bit 1 gives ((1 << 3) - 1) << 1 = 0x0E.
std::uint8_t fieldMask(const FieldRow& row) {
  return static_cast<std::uint8_t>(((1u << row.width) - 1u) << row.lowBit);
}

FieldRow rowFromSpec(const FieldSpec& spec, std::size_t group) {
  return {std::string(spec.name),
          std::string(spec.description),
          spec.kind,
          spec.table,
          spec.sequence,
          spec.byte,
          spec.lowBit,
          spec.width,
          group};
}

FieldRow wrpRow(const WrpSectors& wrp, unsigned k, std::size_t group) {
  const std::uint32_t start = kFlashBase + k * wrp.size;
  const std::uint32_t end = start + wrp.size - 1;
  FieldRow row{
      "WRP[" + std::to_string(k) + "]",
      "[Bits " + std::to_string(k) + "] RW (@ 0x4002202C) desc WRP\nWRP address: " + hex32(start) + "~" + hex32(end),
      FieldKind::Wrp,
      &WrpTable,
      {},
      static_cast<std::uint8_t>(wrp.baseByte + k / 8),
      static_cast<std::uint8_t>(k % 8),
      1,
      group};
  return row;
}

FamilyRows resolve(const LayoutFamily& family) {
  FamilyRows rows;
  std::size_t next = 0;
  for (const GroupSpec& g : family.groups) {
    const std::size_t group = rows.groupTitles.size();
    rows.groupTitles.push_back(g.title);
    for (std::size_t i = 0; i < g.fieldCount; ++i) rows.fields.push_back(rowFromSpec(family.fields[next++], group));
  }
  const std::size_t wrpGroup = rows.groupTitles.size();
  rows.groupTitles.push_back(kWrpGroupTitle);
  for (unsigned k = 0; k < family.wrp.count; ++k) rows.fields.push_back(wrpRow(family.wrp, k, wrpGroup));
  return rows;
}

}  // namespace

const FamilyRows& familyRows(const LayoutFamily& family) {
  // One resolved copy per family, made on first use.
  static std::mutex mutex;
  static std::map<FamilyCode, FamilyRows> cache;
  // The lock covers only the lookup and insertion. The returned reference stays good without it,
  // because std::map never moves its entries and none is changed or erased here.
  std::lock_guard lock(mutex);
  auto it = cache.find(family.code);
  if (it == cache.end()) it = cache.emplace(family.code, resolve(family)).first;
  return it->second;
}

std::uint32_t readCode(const FieldRow& row, const OptionByteImage& image) {
  const std::uint8_t byte = image.bytes[row.byte];
  if (row.kind == FieldKind::Rdp) return byte == 0xAA ? 0 : 1;
  return (byte & fieldMask(row)) >> row.lowBit;
}

// Other fields in the same byte keep their bits, and code bits beyond the width are cut off.
// Writing 0 to BOR_LEV (mask 0x0E) turns 0xBE into 0xB0. An RDP field can only become 0xAA or
// 0x55, whatever the code.
void writeCode(const FieldRow& row, OptionByteImage& image, std::uint32_t code) {
  std::uint8_t& byte = image.bytes[row.byte];
  if (row.kind == FieldKind::Rdp) {
    byte = code == 0 ? 0xAA : 0x55;
    return;
  }
  const std::uint8_t mask = fieldMask(row);
  byte = static_cast<std::uint8_t>((byte & ~mask) | ((code << row.lowBit) & mask));
}

std::size_t optionCount(const FieldRow& row) {
  return row.kind == FieldKind::Address ? row.sequence.count : row.table->size();
}

std::string codeText(const FieldRow& row, std::uint32_t code) {
  if (row.kind == FieldKind::Address) return hex32(row.sequence.start + code * row.sequence.step);
  return std::string((*row.table)[code]);
}

std::uint32_t codeNumber(const FieldRow& row, std::uint32_t code) {
  switch (row.kind) {
    case FieldKind::Rdp:
      return code == 0 ? 0xAA : 0x55;
    case FieldKind::Address:
      return row.sequence.start + code * row.sequence.step;
    default:
      return code;
  }
}

std::vector<std::string> optionTexts(const FieldRow& row) {
  // No table or sequence holds two equal texts, so every entry is listed.
  std::vector<std::string> options;
  const std::size_t n = optionCount(row);
  options.reserve(n);
  for (std::uint32_t c = 0; c < n; ++c) options.push_back(codeText(row, c));
  return options;
}

std::optional<std::uint32_t> readBackCode(const FieldRow& row, std::string_view text) {
  switch (row.kind) {
    case FieldKind::Rdp:
      return text == (*row.table)[0] ? 0u : 1u;
    case FieldKind::Wrp:
      return text == (*row.table)[1] ? 1u : 0u;
    case FieldKind::Choice:
      if (row.table->size() == 2) return text == (*row.table)[1] ? 1u : 0u;
      [[fallthrough]];
    case FieldKind::Address:
      for (std::uint32_t c = 0; c < optionCount(row); ++c)
        if (codeText(row, c) == text) return c;
      return std::nullopt;
  }
  return std::nullopt;
}

std::vector<FieldGroup> build(const LayoutFamily& family, const OptionByteImage& image) {
  const FamilyRows& rows = familyRows(family);
  std::vector<FieldGroup> groups;
  groups.reserve(rows.groupTitles.size());
  for (std::string_view title : rows.groupTitles) groups.push_back({std::string(title), {}});
  for (const FieldRow& row : rows.fields) {
    const std::uint32_t code = readCode(row, image);
    Field field{row.name, row.description, codeText(row, code), optionTexts(row), row.kind == FieldKind::Wrp, {}};
    // The value shown, written back: does it give the bits the image holds?
    OptionByteImage rewritten = image;
    if (const std::optional<std::uint32_t> back = readBackCode(row, field.value)) writeCode(row, rewritten, *back);
    if (rewritten.bytes[row.byte] != image.bytes[row.byte])
      field.held = row.kind == FieldKind::Rdp ? formatText("0x%02X", image.bytes[row.byte])
                                              : formatText("0x%0*X", (row.width + 3) / 4, static_cast<unsigned>(code));
    // A value that is none of a list row's options (an address code past its
    // sequence) is listed first, so that it can be kept or another picked.
    if (!field.freeEdit && std::find(field.options.begin(), field.options.end(), field.value) == field.options.end())
      field.options.insert(field.options.begin(), field.value);
    groups[row.group].fields.push_back(std::move(field));
  }
  return groups;
}

bool writeBack(const LayoutFamily& family, OptionByteImage& image, std::span<const std::string> values) {
  const FamilyRows& rows = familyRows(family);
  if (values.size() != rows.fields.size()) return false;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (auto code = readBackCode(rows.fields[i], values[i])) writeCode(rows.fields[i], image, *code);
  }
  neverLevel2(image);
  writeComplements(family, image);
  return true;
}

void writeComplements(const LayoutFamily& family, OptionByteImage& image) {
  for (const std::size_t w : family.complementWords) {
    image.bytes[4 * w + 2] = static_cast<std::uint8_t>(~image.bytes[4 * w]);
    image.bytes[4 * w + 3] = static_cast<std::uint8_t>(~image.bytes[4 * w + 1]);
  }
}

std::array<std::uint8_t, kImageCapacity> fieldBitMask(const LayoutFamily& family) {
  std::array<std::uint8_t, kImageCapacity> mask{};
  // Rows that share a byte add up: in 0x448 byte 8 gets 0x1F from SDK_STRT and 0x20 from BOR_EN,
  // together 0x3F.
  for (const FieldRow& row : familyRows(family).fields)
    mask[row.byte] |= row.kind == FieldKind::Rdp ? 0xFF : fieldMask(row);
  return mask;
}

std::array<bool, kImageCapacity> complementBytes(const LayoutFamily& family) {
  std::array<bool, kImageCapacity> complement{};
  for (const std::size_t w : family.complementWords) complement[4 * w + 2] = complement[4 * w + 3] = true;
  return complement;
}

Marks marksOf(std::span<const std::string> initial, std::span<const std::string> current,
              std::span<const std::size_t> groupOf, std::size_t groupCount) {
  Marks marks{std::vector<bool>(current.size()), std::vector<bool>(groupCount)};
  // The loop stops at the shortest of the three lists; rows beyond it stay unmarked. One changed
  // row is enough to mark its group.
  for (std::size_t i = 0; i < current.size() && i < initial.size() && i < groupOf.size(); ++i) {
    marks.rows[i] = current[i] != initial[i];
    if (marks.rows[i] && groupOf[i] < groupCount) marks.groups[groupOf[i]] = true;
  }
  return marks;
}

// Gives marksOf its groupOf list, in the flat row order: groups of 4 and 12 fields yield four 0s,
// then twelve 1s.
std::vector<std::size_t> groupsOfRows(std::span<const FieldGroup> groups) {
  std::vector<std::size_t> groupOf;
  for (std::size_t g = 0; g < groups.size(); ++g) groupOf.insert(groupOf.end(), groups[g].fields.size(), g);
  return groupOf;
}

}  // namespace korvex
