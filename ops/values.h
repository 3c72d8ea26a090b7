// How the command line names fields and values. Unlike the grid, it accepts
// only real options: a typo never becomes a write-protected sector.
//
// A value is one option of its field, given as
//   - its exact text;
//   - the code in front of its colon ("0xAA", "1", "011", "10"), with an
//     ASCII or full-width colon after it or none, blanks around it ignored;
//   - for an address field, the address in hex, with or without 0x, any case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/fields.h"
#include "model/status.h"

namespace korvex::ops {

// A field and its place in grid order.
struct FoundField {
  const FieldRow* row;
  std::size_t position;
};
// Exact name first, then ASCII case-insensitive ("nboot1"); nullopt when
// unknown.
std::optional<FoundField> findField(const FamilyRows& rows, std::string_view name);

// One line listing the field names, for messages.
std::string fieldNames(const FamilyRows& rows);

// The code of the option `text` names, or why it names none.
Result<std::uint32_t> parseValue(const FieldRow& row, std::string_view text);

// The values of a field as its table writes them: each option's text, then
// each code in front of a colon ("0xAA", "011"); an address field's texts
// are its addresses. parseValue takes every one (and other case, blanks and
// a trailing colon besides).
std::vector<std::string> valueWords(const FieldRow& row);

// The field as the image holds it, in the form --set takes and writes back
// to the same bits: "BOR_EN=1", "RDP=0x55", "WRP[3]=0", "SDK_STRT=0x08000800"
// (an option's code where it has one, else its text). What the app copies
// of a row.
std::string settingOf(const FieldRow& row, const OptionByteImage& image);

// "FIELD=VALUE" applied to the image (no complements); `position`, when
// given, receives the field's grid position.
Status applySetting(const LayoutFamily& family, OptionByteImage& image, std::string_view setting,
                    std::size_t* position = nullptr);

}  // namespace korvex::ops
