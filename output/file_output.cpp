// The platform-free part of output/file_output.h: the two option-byte file
// formats and the whole-file reader, on top of the platform's
// writeFileAtomically and readFileChunks (file_output_linux.cpp).
#include "output/file_output.h"

#include <algorithm>

#include "output/intel_hex.h"

namespace korvex {

std::filesystem::path pathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

Status writeBinaryFile(const std::string& target,
                       std::span<const std::uint8_t> bytes) {
  return writeFileAtomically(target, [&](ByteSink& sink) {
    return sink.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  });
}

Status writeIntelHexFile(const std::string& target,
                         std::span<const std::uint8_t> bytes, std::uint32_t base) {
  return writeFileAtomically(target, [&](ByteSink& sink) {
    IntelHexEncoder encoder(sink, base);
    if (Status s = encoder.add(bytes); !s) return s;
    return encoder.finish();
  });
}

Status readWholeFile(const std::string& source, std::string& out) {
  out.clear();
  return readFileChunks(source, 1 << 16, [&](std::string_view chunk) {
    out.append(chunk);
    return Status::ok();
  });
}

Status readAtMost(const std::string& source, std::size_t limit, std::string& out, bool& more) {
  out.clear();
  more = false;
  // One byte beyond the limit tells that there are more.
  Status s = readFileChunks(source, std::min<std::size_t>(limit + 1, 1 << 16), [&](std::string_view chunk) {
    out.append(chunk.substr(0, std::min(chunk.size(), limit + 1 - out.size())));
    if (out.size() <= limit) return Status::ok();
    more = true;
    return Status::stopped();
  });
  if (!s) return s;
  if (more) out.resize(limit);
  return Status::ok();
}

}  // namespace korvex
