#include "model/changes.h"

#include <string_view>

#include "model/check.h"
#include "model/fields.h"
#include "model/text.h"

namespace korvex {
namespace {

std::string readProtectionConsequence(bool off) {
  return off ? "read protection off: a debugger can read the whole flash (written to a chip at level 1, "
               "this erases its flash)"
             : "read protection on: a debugger can no longer read the flash, and setting level 0 again "
               "erases all of it";
}

// What a field's new value means for reaching the chip, by its kind or name.
std::string consequenceOf(const FieldRow& row, std::uint32_t code, const std::string& to) {
  if (row.kind == FieldKind::Rdp) return readProtectionConsequence(code == 0);
  const std::string_view name = row.name;
  if (name == "SWD_MODE")
    return "the debug pins move to " + to + ": a debugger wired to the old pins no longer reaches the chip";
  if (name == "NRST_SWD_MODE")
    return "the reset and debug pins change to " + to +
           ": a debugger or programmer wired to the old pins may no longer reach the chip";
  if (name == "NRST_MODE")
    return "the reset pin's use changes to " + to +
           ": a programmer that resets the chip through that pin may no longer reach it";
  if (name == "nBOOT1" || name == "nBOOT1_BOOT0")
    return "the boot source changes: after the next reset the chip starts from the memory this selects, and "
           "a wrong choice keeps the firmware from running";
  return {};
}

}  // namespace

Changes changesBetween(const LayoutFamily& family, const OptionByteImage& base, const OptionByteImage& image) {
  Changes changes;
  for (const FieldRow& row : familyRows(family).fields) {
    const std::uint32_t code = readCode(row, image);
    std::string from = codeText(row, readCode(row, base)), to = codeText(row, code);
    if (from == to) continue;
    std::string consequence = consequenceOf(row, code, to);
    changes.fields.push_back({row.name, std::move(from), std::move(to), std::move(consequence)});
  }
  for (const std::size_t i : bytesDifferingOutsideFields(family, base, image))
    changes.otherBytes.push_back(
        {i, i == kReadProtectionByte ? readProtectionConsequence(image.bytes[i] == 0xAA) : std::string()});
  return changes;
}

std::vector<std::string> changeLines(const Changes& changes, const OptionByteImage& base,
                                     const OptionByteImage& image) {
  std::vector<std::string> lines;
  for (const FieldChange& c : changes.fields) {
    lines.push_back(c.name + ": " + c.from + " -> " + c.to);
    if (!c.consequence.empty()) lines.push_back("  " + c.consequence);
  }
  for (const ByteChange& b : changes.otherBytes) {
    lines.push_back(formatText("byte %zu (no field or complement): 0x%02X -> 0x%02X", b.index, base.bytes[b.index],
                               image.bytes[b.index]));
    if (!b.consequence.empty()) lines.push_back("  " + b.consequence);
  }
  return lines;
}

}  // namespace korvex
