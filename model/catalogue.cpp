/*
 * Looks models up by display name and builds the texts that list them; unknownModel makes the
 * typed name printable and appends every catalogue name, so one string is a complete message.
 */
#include "model/catalogue.h"

#include "model/text.h"

namespace korvex {

std::optional<std::size_t> McuCatalogue::findByName(std::string_view name) {
  for (std::size_t row = 0; row < size(); ++row)
    if (equalsIgnoringAsciiCase(kMcuCatalogue[row].name, name)) return row;
  return std::nullopt;
}

std::string McuCatalogue::names() {
  std::string names;
  for (const McuEntry& e : entries()) names += (names.empty() ? "" : ", ") + std::string(e.name);
  return names;
}

std::string McuCatalogue::unknownModel(std::string_view name) {
  return "unknown model '" + printable(name) + "'; models: " + names();
}

}  // namespace korvex
