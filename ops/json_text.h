// JSON text from outside (presets, policies, the scripts' arguments), read
// in one pass for every reader the same way:
//
//   - at most kMaxJson bytes, nested at most kMaxJsonDepth deep;
//   - text, not bytes: a NUL byte anywhere is refused (a parser would stop
//     there and take what came before as the whole text);
//   - anything after the one JSON value is refused;
//   - a key given twice in one object is refused (which of the two was
//     meant?);
//   - where the text is not JSON, the message says the line and column.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "model/status.h"

namespace korvex::ops {

// Largest JSON read: a preset or policy is a few KiB. A larger one is
// refused before it is read.
inline constexpr std::size_t kMaxJson = 1 << 20;
inline constexpr std::size_t kMaxJsonDepth = 64;

// `name` names the text in messages ("line3.json: not valid JSON at line 2,
// column 14: ...").
// `maxBytes` is kMaxJson for a file; the scripts' arguments carry whole
// files and have no such bound.
Status parseJsonText(std::string_view text, const std::string& name, nlohmann::json& json,
                     std::size_t maxBytes = kMaxJson);
Status parseJsonText(std::string_view text, const std::string& name, nlohmann::ordered_json& json,
                     std::size_t maxBytes = kMaxJson);

// " (line L, column C)" of the first `"key"` in `text` that is a key (a
// colon follows it), or nothing when it cannot be found.
std::string placeOfKey(std::string_view text, const std::string& key);

// "; did you mean 'fields'?" for the nearest of `known` within two edits
// (a letter added, dropped, changed, or two swapped); nothing otherwise.
std::string didYouMean(std::string_view word, std::initializer_list<std::string_view> known);
template <typename Words>
std::string didYouMean(std::string_view word, const Words& known);

// "unknown key "feilds" (line 3, column 3); a preset holds "model", ... and
// "fields"; did you mean "fields"?": for a key of no known name in an
// object of `what`.
std::string unknownKeyText(std::string_view text, const std::string& key, const std::string& what,
                           std::initializer_list<std::string_view> known);

std::size_t editDistance(std::string_view a, std::string_view b);

template <typename Words>
std::string didYouMean(std::string_view word, const Words& known) {
  std::string_view best;
  std::size_t distance = 3;
  for (const auto& k : known)
    if (const std::size_t d = editDistance(word, k); d < distance) best = k, distance = d;
  return best.empty() ? "" : "; did you mean '" + std::string(best) + "'?";
}

}  // namespace korvex::ops
