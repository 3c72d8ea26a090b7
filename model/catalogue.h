// The fixed list of models that the user can choose from. The row index is
// the position in the model chooser; several models share a layout family.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/family.h"

namespace korvex {

struct McuEntry {
  std::string_view name;
  FamilyCode family;
};

inline constexpr McuEntry kMcuCatalogue[] = {
    {"KVX-A10", 0x440}, {"KVX-A11", 0x440}, {"KVX-A20", 0x064}, {"KVX-A21", 0x064}, {"KVX-A30", 0x444},
    {"KVX-B10", 0x064}, {"KVX-B11", 0x440}, {"KVX-B12", 0x064}, {"KVX-B13", 0x440}, {"KVX-B20", 0x440},
    {"KVX-B21", 0x444}, {"KVX-B30", 0x448}, {"KVX-B31", 0x448}, {"KVX-B32", 0x448}, {"KVX-B40", 0x413},
    {"KVX-B41", 0x413}, {"KVX-D10", 0x064}, {"KVX-E10", 0x064}, {"KVX-E11", 0x440}, {"KVX-E20", 0x448},
    {"KVX-G10", 0x068},
};

// The layout family of a catalogue model; every model's family is in the
// family table (a test holds the catalogue to it).
inline const LayoutFamily& familyOf(const McuEntry& model) { return *findFamily(model.family); }

inline constexpr std::size_t kDefaultModelRow = 9;  // "KVX-B20", family 0x440
inline constexpr FamilyCode kDefaultFamily = 0x440;

struct McuCatalogue {
  static constexpr std::size_t size() { return std::size(kMcuCatalogue); }
  static constexpr const McuEntry& entry(std::size_t row) { return kMcuCatalogue[row]; }
  static constexpr std::span<const McuEntry> entries() { return kMcuCatalogue; }
  // Display names compared without regard to ASCII case ("kvx-b20").
  static std::optional<std::size_t> findByName(std::string_view name);
  // "KVX-A10, KVX-A20, ...": every model's name in catalogue order.
  static std::string names();
  // "unknown model 'x'; models: KVX-A10, ...", the name made printable.
  static std::string unknownModel(std::string_view name);
};

}  // namespace korvex
