/*
 * Turns the model catalogue, one image or a list of changes into ordered JSON, whose keys keep the
 * order written here. Each function builds a fresh value from its arguments and the family's rows
 * or the catalogue, and shares no state with the others.
 */
#include "ops/json_views.h"

#include "model/fields.h"
#include "model/text.h"

namespace korvex::ops {

using Json = nlohmann::ordered_json;

Json modelsJson() {
  Json list = Json::array();
  for (const auto& e : McuCatalogue::entries()) {
    const LayoutFamily& f = familyOf(e);
    list.push_back({{"name", e.name}, {"family", familyText(e.family)}, {"base", hex32(f.base)}, {"length", f.length}});
  }
  return list;
}

Json imageJson(const McuEntry& m, const OptionByteImage& image) {
  const FamilyRows& rows = familyRows(familyOf(m));
  Json fields = Json::array();
  for (const FieldRow& row : rows.fields) {
    const std::uint32_t c = readCode(row, image);
    fields.push_back({{"name", row.name},
                      {"group", rows.groupTitles[row.group]},
                      {"value", codeText(row, c)},
                      {"code", c},
                      {"number", codeNumber(row, c)},
                      {"options", optionTexts(row)},
                      {"description", row.description}});
  }
  // The dump stops at image.length, so "length" and the pairs in "bytes" agree; readBytesText
  // counts them against the model's length when the text is read back.
  return {{"model", m.name},
          {"family", familyText(m.family)},
          {"base", hex32(image.base)},
          {"length", image.length},
          {"bytes", hexPairs(image.bytes.data(), image.length)},
          {"fields", fields}};
}

Json changesJson(const Changes& changes, const OptionByteImage& base, const OptionByteImage& image) {
  Json fields = Json::array(), bytes = Json::array();
  for (const FieldChange& c : changes.fields) {
    Json change{{"name", c.name}, {"from", c.from}, {"to", c.to}};
    // An empty consequence leaves the key out, so a reader must test for it.
    if (!c.consequence.empty()) change["consequence"] = c.consequence;
    fields.push_back(std::move(change));
  }
  // A ByteChange is used here only for its index and consequence. Both values are looked up in the
  // images, so these must be the two that were compared: 0xFF in base and 0x7F in image print as
  // "0xFF" and "0x7F".
  for (const ByteChange& b : changes.otherBytes) {
    Json change{{"byte", b.index},
                {"from", formatText("0x%02X", base.bytes[b.index])},
                {"to", formatText("0x%02X", image.bytes[b.index])}};
    if (!b.consequence.empty()) change["consequence"] = b.consequence;
    bytes.push_back(std::move(change));
  }
  return {{"changes", std::move(fields)}, {"otherBytes", std::move(bytes)}};
}

}  // namespace korvex::ops
