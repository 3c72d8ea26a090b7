// The npm package's way into the core for scripts: script/api.h's entry as
// C functions for WebAssembly. Bytes stay in JavaScript until the core asks
// for them: the caller names each input {"$bytes": N} and gives its size;
// the core has the package copy a slice of it at a time into its heap
// (Module.kvxFill), so that a production file is never held twice. A file
// the answer makes (merge's) goes out the same way as it is made
// (Module.kvxOpen, Module.kvxEmit); other answer bytes stay in the core
// until the next call, read with kvx_script_output and
// kvx_script_output_size.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "output/byte_sink.h"
#include "output/byte_source.h"
#include "script/api.h"

// NOLINTBEGIN: JavaScript bodies
EM_JS(void, kvx_fill, (std::size_t input, std::size_t offset, char* into, std::size_t size),
      { Module['kvxFill'](input, offset, into, size); });
EM_JS(void, kvx_open, (std::size_t output, std::size_t expected), { Module['kvxOpen'](output, expected); });
EM_JS(void, kvx_emit, (std::size_t output, const char* data, std::size_t size),
      { Module['kvxEmit'](output, data, size); });
// NOLINTEND

namespace {

constexpr std::size_t kSlice = std::size_t{1} << 20;

korvex::script::Reply reply;

// Input N, copied in slices of at most a MiB into one buffer.
korvex::ByteSource inJavaScript(std::size_t input, std::size_t size) {
  return {[input, size](const korvex::BytePiece& piece) {
            std::string slice(std::min(size, kSlice), '\0');
            for (std::size_t at = 0; at < size;) {
              const std::size_t n = std::min(size - at, kSlice);
              kvx_fill(input, at, slice.data(), n);
              korvex::Status s = piece(std::string_view(slice.data(), n));
              if (s.isStopped()) return korvex::Status::ok();
              if (!s) return s;
              at += n;
            }
            return korvex::Status::ok();
          },
          true, size};
}

class ToJavaScript final : public korvex::ByteSink {
 public:
  void open(std::size_t output, std::size_t expected) {
    output_ = output;
    kvx_open(output, expected);
  }
  korvex::Status write(const char* data, std::size_t size) override {
    kvx_emit(output_, data, size);
    return korvex::Status::ok();
  }

 private:
  std::size_t output_ = 0;
};
ToJavaScript streamed;

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE const char* kvx_script_call(const char* function, const char* arguments,
                                                            const std::size_t* sizes, std::size_t count) {
  std::vector<korvex::ByteSource> inputs;
  inputs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) inputs.push_back(inJavaScript(i, sizes[i]));
  reply = {};
  const korvex::script::OutputStream stream = [](std::size_t output, std::size_t expected) -> korvex::ByteSink& {
    streamed.open(output, expected);
    return streamed;
  };
  reply = korvex::script::callWithSources(function ? function : "", arguments ? arguments : "", inputs, stream);
  return reply.json.c_str();
}

extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* kvx_script_output(std::size_t index) {
  return index < reply.outputs.size() ? reinterpret_cast<const std::uint8_t*>(reply.outputs[index].data()) : nullptr;
}

extern "C" EMSCRIPTEN_KEEPALIVE std::size_t kvx_script_output_size(std::size_t index) {
  return index < reply.outputs.size() ? reply.outputs[index].size() : 0;
}
