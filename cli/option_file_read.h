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
// size or place is a problem that the caller decides on.
Status loadOptionFile(const std::string& path, const McuEntry& model, ops::LoadedImage& loaded,
                      const ops::LoadOptions& options = {});

// A JSON file of at most ops::kMaxJson bytes, read as ops::parseJsonText
// reads its text, which `text` keeps.
Status readJsonFile(const std::string& path, std::string& text, nlohmann::json& json);

// Reads the policy at `path` for `model` (ops::parsePolicy).
Status loadPolicy(const std::string& path, const McuEntry& model, ops::Policy& policy);

}  // namespace korvex::cli
