// The generic mapping between image bits and fields, for every family.
//
// build:     image -> groups of fields (name, description, value text,
//            options, free-edit flag) in grid order. It reads the image as it
//            is, so it decodes a file as well as freshly reset defaults.
// writeBack: value texts, by grid position -> image bits, then the family's
//            complement bytes. Bits that belong to no field never change.
//
// Read-back rules, by kind:
//   Rdp      byte := 0xAA when the text is entry 0, else 0x55
//   2-entry  bit := 1 when the text is entry 1, else 0 (WRP sectors too, so
//            any typed text protects a sector)
//   4/8-entry, Address  the first equal entry's code; no match keeps the bits
// Texts compare byte for byte: case matters, nothing is trimmed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/family.h"
#include "model/image.h"

namespace korvex {

// A field with its place resolved: declared fields and the generated
// write-protection sectors alike.
struct FieldRow {
  std::string name;
  std::string description;
  FieldKind kind;
  const ValueTable* table;   // Rdp, Choice and Wrp
  AddressSequence sequence;  // Address
  std::uint8_t byte;
  std::uint8_t lowBit;
  std::uint8_t width;
  std::size_t group;  // index into groupTitles()
};

struct FamilyRows {
  std::vector<std::string_view> groupTitles;
  std::vector<FieldRow> fields;  // grid order; index = field-item position
};

// Resolved once per family and kept for the life of the program.
const FamilyRows& familyRows(const LayoutFamily& family);

std::uint32_t readCode(const FieldRow& row, const OptionByteImage& image);
void writeCode(const FieldRow& row, OptionByteImage& image, std::uint32_t code);

// The text that a code stands for; an address code outside its sequence
// still gives its address.
std::string codeText(const FieldRow& row, std::uint32_t code);
std::vector<std::string> optionTexts(const FieldRow& row);
// The number the code's text stands for (its text before the colon), as a
// script reads it: the RDP byte (0xAA, 0x55), a field's bits (011 is 3), an
// address field's address.
std::uint32_t codeNumber(const FieldRow& row, std::uint32_t code);
std::size_t optionCount(const FieldRow& row);

// The code that the read-back rule takes from a text; nullopt where the rule
// keeps the bits (no entry of a 4/8-entry table or address sequence is equal).
std::optional<std::uint32_t> readBackCode(const FieldRow& row, std::string_view text);

struct Field {
  std::string name;
  std::string description;
  std::string value;
  std::vector<std::string> options;
  bool freeEdit = false;
  // What the image holds when the value shown does not write it back
  // (an RDP byte of 0xCC is shown, and saved, as level 1): the held bits as
  // "0xCC"; empty when the value shown is what the image holds. A face
  // marks such a row changed from the start (its initial text for
  // marksOf), since Save writes other bits than the file had.
  std::string held;
};
// The text a row's marks count from (its initial text for marksOf): what
// the image holds, or the value shown when that is it.
inline const std::string& markedFrom(const Field& field) { return field.held.empty() ? field.value : field.held; }

struct FieldGroup {
  std::string title;
  std::vector<Field> fields;
};

std::vector<FieldGroup> build(const LayoutFamily& family, const OptionByteImage& image);

// What is drawn bold: a row (grid order) while its value text differs from
// the text it was built with, exactly (case and blanks count); a group while
// any of its rows is. `groupOf` gives each row's group, counted as build()
// lists them.
struct Marks {
  std::vector<bool> rows;
  std::vector<bool> groups;
};
Marks marksOf(std::span<const std::string> initial, std::span<const std::string> current,
              std::span<const std::size_t> groupOf, std::size_t groupCount);

// Each row's group, as build() lists them.
std::vector<std::size_t> groupsOfRows(std::span<const FieldGroup> groups);

// values[i] is the text of field i in grid order; values.size() must equal
// the family's field count (it is checked: extra or missing texts are a
// caller's bug and write nothing).
bool writeBack(const LayoutFamily& family, OptionByteImage& image, std::span<const std::string> values);

// Recomputes bytes 4w+2 and 4w+3 of each of the family's complement words.
void writeComplements(const LayoutFamily& family, OptionByteImage& image);

// Per byte of the image, the bits that some field of the family owns (the
// RDP byte counts whole). Complement bytes are not field bits.
std::array<std::uint8_t, kImageCapacity> fieldBitMask(const LayoutFamily& family);

// Per byte of the image, whether it is the complement of another byte.
std::array<bool, kImageCapacity> complementBytes(const LayoutFamily& family);

}  // namespace korvex
