#include "output/convert.h"

#include <cstring>
#include <vector>

#include "output/file_output.h"
#include "output/intel_hex.h"
#include "output/sparse_image.h"

namespace korvex {
namespace {

constexpr std::size_t kChunk = 1 << 20;

Status parseFile(const std::filesystem::path& in, const HexDataHandler& onData) {
  IntelHexParser parser(in.string(), onData);
  if (Status s = readFileChunks(in, kChunk, [&](std::string_view c) { return parser.feed(c); }); !s)
    return s;
  return parser.finish();
}

Status writeFill(ByteSink& sink, std::uint64_t count, std::uint8_t fill) {
  static thread_local std::vector<char> block;
  block.assign(64 * 1024, static_cast<char>(fill));
  while (count > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, block.size()));
    if (Status s = sink.write(block.data(), n); !s) return s;
    count -= n;
  }
  return Status::ok();
}

}  // namespace

Status convertBinaryToHex(const std::filesystem::path& in, const std::filesystem::path& out,
                          std::uint32_t base) {
  return writeFileAtomically(out, [&](ByteSink& sink) {
    IntelHexEncoder encoder(sink, base);
    Status s = readFileChunks(in, kChunk, [&](std::string_view chunk) {
      return encoder.add({reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()});
    });
    if (!s) return s;
    return encoder.finish();
  });
}

Status convertHexToBinary(const std::filesystem::path& in, const std::filesystem::path& out,
                          std::uint8_t fill, HexToBinaryResult& result, std::uint64_t maxSpan) {
  // Pass 1: validate, find the span, and see whether records rise in address.
  bool any = false, rising = true;
  std::uint64_t lowest = 0, end = 0;
  if (Status s = parseFile(in, [&](std::uint32_t a, std::span<const std::uint8_t> d) {
        if (d.empty()) return Status::ok();
        if (any && a < end) rising = false;
        lowest = any ? std::min<std::uint64_t>(lowest, a) : a;
        end = std::max<std::uint64_t>(end, std::uint64_t(a) + d.size());
        any = true;
        return Status::ok();
      });
      !s)
    return s;
  result.lowest = static_cast<std::uint32_t>(lowest);
  result.size = any ? end - lowest : 0;
  if (result.size > maxSpan)
    return Status::invalidInput(in.string() + ": its data spans " + std::to_string(result.size) +
                                " bytes, more than the " + std::to_string(maxSpan) +
                                " a binary image may have; split it or convert part of it");
  if (rising) {
    // Pass 2: stream the records straight into the target, filling the gaps.
    return writeFileAtomically(out, [&](ByteSink& sink) {
      std::uint64_t at = lowest;
      return parseFile(in, [&](std::uint32_t a, std::span<const std::uint8_t> d) {
        if (Status s = writeFill(sink, a - at, fill); !s) return s;
        at = std::uint64_t(a) + d.size();
        return sink.write(reinterpret_cast<const char*>(d.data()), d.size());
      });
    });
  }
  SparseImage image;
  if (Status s = parseFile(in, [&](std::uint32_t a, std::span<const std::uint8_t> d) {
        return image.add(a, d);
      });
      !s)
    return s;
  return writeFileAtomically(out, [&](ByteSink& sink) {
    std::uint64_t at = lowest;
    for (const auto& [address, bytes] : image.runs()) {
      if (Status s = writeFill(sink, address - at, fill); !s) return s;
      if (Status s = sink.write(reinterpret_cast<const char*>(bytes.data()), bytes.size()); !s)
        return s;
      at = std::uint64_t(address) + bytes.size();
    }
    return Status::ok();
  });
}

}  // namespace korvex
