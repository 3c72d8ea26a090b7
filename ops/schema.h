// JSON Schemas (draft 2020-12) of the presets korvex-ob reads: the object
// `show --json` prints, edited. Made from the model tables, so that an
// editor completes and checks a preset as it is written: per model the
// field names, and each field's values as an enum of its option texts and
// their codes.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "model/catalogue.h"

namespace korvex::ops {

inline constexpr const char* kSchemaDialect = "https://json-schema.org/draft/2020-12/schema";

// The schema of one model's presets.
nlohmann::ordered_json presetSchema(const McuEntry& model);

// One schema for every model's presets, chosen by "model".
nlohmann::ordered_json presetSchemaOfAll();

// The schema of a production policy for the model (`korvex-ob check
// --policy`): "model", "valid", and "fields" pinning each named field to one
// of its values or to a list of them.
nlohmann::ordered_json policySchema(const McuEntry& model);

}  // namespace korvex::ops
