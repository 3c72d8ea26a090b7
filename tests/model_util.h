// Helpers shared by the model's tests.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "model/fields.h"

namespace korvex::test {

// The family of a code; ends the test (by an exception gtest reports)
// instead of dereferencing null.
inline const LayoutFamily& family(FamilyCode code) {
  const LayoutFamily* f = findFamily(code);
  if (!f) throw std::runtime_error("no layout family " + std::to_string(code));
  return *f;
}

// The value texts of built groups, in grid order.
inline std::vector<std::string> valuesOf(const std::vector<FieldGroup>& groups) {
  std::vector<std::string> values;
  for (const auto& g : groups)
    for (const auto& f : g.fields) values.push_back(f.value);
  return values;
}

}  // namespace korvex::test
