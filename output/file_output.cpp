// The platform-free part of output/file_output.h: the two option-byte file
// formats and the whole-file reader, on top of the platform's
// writeFileAtomically and readFileChunks (file_output_posix.cpp).
#include "output/file_output.h"

#include "output/intel_hex.h"

namespace korvex {

std::string quotedPath(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

Status writeBinaryFile(const std::filesystem::path& target,
                       std::span<const std::uint8_t> bytes) {
  return writeFileAtomically(target, [&](ByteSink& sink) {
    return sink.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  });
}

Status writeIntelHexFile(const std::filesystem::path& target,
                         std::span<const std::uint8_t> bytes, std::uint32_t base) {
  return writeFileAtomically(target, [&](ByteSink& sink) {
    IntelHexEncoder encoder(sink, base);
    if (Status s = encoder.add(bytes); !s) return s;
    return encoder.finish();
  });
}

Status readWholeFile(const std::filesystem::path& source, std::string& out) {
  out.clear();
  return readFileChunks(source, 1 << 16, [&](std::string_view chunk) {
    out.append(chunk);
    return Status::ok();
  });
}

}  // namespace korvex
