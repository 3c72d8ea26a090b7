// The JSON korvex-ob prints of a model list, an image and the changes
// between two images; the scripting modules give the same.
#pragma once

#include <nlohmann/json.hpp>

#include "model/catalogue.h"
#include "model/changes.h"
#include "model/image.h"

namespace korvex::ops {

// `models --json`: name, family, base and length of every model.
nlohmann::ordered_json modelsJson();

// `show --json` without "$schema": the model, its block's place and bytes,
// and every field with its group, value, code (the option's place in
// "options"), number (the number the value's code stands for: RDP 0x55 is
// 85, BOR_LEV 011 is 3, an address field's address), options and
// description.
nlohmann::ordered_json imageJson(const McuEntry& model, const OptionByteImage& image);

// `changes --json`'s lists: {"changes": [{name, from, to, consequence?}],
// "otherBytes": [{byte, from, to, consequence?}]}.
nlohmann::ordered_json changesJson(const Changes& changes, const OptionByteImage& base, const OptionByteImage& image);

}  // namespace korvex::ops
