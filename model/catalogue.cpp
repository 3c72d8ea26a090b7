#include "model/catalogue.h"

namespace korvex {
namespace {
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}
}  // namespace

std::optional<std::size_t> McuCatalogue::findByName(std::string_view name) {
  for (std::size_t row = 0; row < size(); ++row)
    if (equalsIgnoringAsciiCase(kMcuCatalogue[row].name, name)) return row;
  return std::nullopt;
}

}  // namespace korvex
