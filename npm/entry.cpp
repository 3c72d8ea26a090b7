// The npm package's way into the core for scripts: script/api.h's entry as
// C functions for WebAssembly. Bytes cross through the heap beside the
// JSON: the caller puts each input there and names it {"$bytes": N}; the
// answer's bytes stay in the core until the next call, read with
// kvx_script_output and kvx_script_output_size.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/api.h"

namespace {
korvex::script::Reply reply;
}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE const char* kvx_script_call(const char* function, const char* arguments,
                                                            const std::uint8_t* const* inputs, const std::size_t* sizes,
                                                            std::size_t count) {
  std::vector<std::string_view> bytes;
  bytes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) bytes.emplace_back(reinterpret_cast<const char*>(inputs[i]), sizes[i]);
  reply = {};
  reply = korvex::script::callWithBytes(function ? function : "", arguments ? arguments : "", bytes);
  return reply.json.c_str();
}

extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* kvx_script_output(std::size_t index) {
  return index < reply.outputs.size() ? reinterpret_cast<const std::uint8_t*>(reply.outputs[index].data()) : nullptr;
}

extern "C" EMSCRIPTEN_KEEPALIVE std::size_t kvx_script_output_size(std::size_t index) {
  return index < reply.outputs.size() ? reply.outputs[index].size() : 0;
}
