// The scripts' entry as any caller may call it (the Python module, the npm
// package): the first byte picks the function, the rest is its arguments'
// JSON. Nothing may crash, leak or read out of bounds, and every answer is
// one JSON object with a result or a refusal (exit status 2).
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "script/api.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kFunctions[] = {"models", "show",  "check",   "encode", "write",  "read",
                                                    "preset", "merge", "changes", "diff",   "schema", "checkPolicy"};
  if (size < 1) return 0;
  const std::string_view function = kFunctions[data[0] % std::size(kFunctions)];
  const std::string arguments(reinterpret_cast<const char*>(data + 1), size - 1);
  const nlohmann::json answer = nlohmann::json::parse(korvex::script::call(function, arguments), nullptr, false);
  if (!answer.is_object()) std::abort();
  if (answer.contains("result") == answer.contains("error")) std::abort();
  if (answer.contains("error") && answer["exit"] != 2) std::abort();
  return 0;
}
