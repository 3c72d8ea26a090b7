#include "model/catalogue.h"

#include "model/text.h"

namespace korvex {

std::optional<std::size_t> McuCatalogue::findByName(std::string_view name) {
  for (std::size_t row = 0; row < size(); ++row)
    if (equalsIgnoringAsciiCase(kMcuCatalogue[row].name, name)) return row;
  return std::nullopt;
}

}  // namespace korvex
