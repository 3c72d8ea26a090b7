// korvex-ob's inputs read from files: option-byte files (.bin, .hex, a
// preset's .json), JSON files and policies.
// What they read is judged by the in-memory readers of ops/.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "model/catalogue.h"
#include "model/status.h"
#include "ops/option_data.h"
#include "ops/policy.h"

namespace korvex::cli {

// A file that cannot be read or parsed is an error; a block of the wrong
// size or place is a problem that the caller decides on. "-" is standard
// input; its format (and that of a name without .bin, .hex or .json) is
// options.format, or what its first bytes leave no doubt of.
inline constexpr std::size_t kMaxReadInput = std::size_t{256} << 20;
Status loadOptionFile(const std::string& path, const McuEntry& model, ops::LoadedImage& loaded,
                      const ops::LoadOptions& options = {});

// Standard input's bytes (up to kMaxReadInput), read once for every input
// named "-"; nullptr with `status` set when they cannot be had.
const std::string* standardInputBytes(Status& status);

// A JSON file of at most ops::kMaxJson bytes, read as ops::parseJsonText
// reads its text, which `text` keeps.
Status readJsonFile(const std::string& path, std::string& text, nlohmann::json& json);

// Reads the policy at `path` for `model` (ops::parsePolicy).
Status loadPolicy(const std::string& path, const McuEntry& model, ops::Policy& policy);

}  // namespace korvex::cli
