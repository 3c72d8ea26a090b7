/*
 * Feeds Intel HEX text through the parser into a sparse image, cutting out one address range and
 * collecting distinct start records on the way.
 */
#include "output/hex_image.h"

namespace korvex {

void keepStart(std::vector<StartRecord>& starts, const StartRecord& r) {
  if (std::find(starts.begin(), starts.end(), r) == starts.end()) starts.push_back(r);
}

IntelHexParser hexImageParser(const std::string& source, SparseImage& image, std::vector<StartRecord>& starts,
                              std::uint32_t skipFrom, std::size_t skipLength) {
  // Added in 64 bits: 0xFFFFFFF0 + 0x10 gives 0x100000000, not 0.
  const std::uint64_t skipEnd = std::uint64_t{skipFrom} + skipLength;
  // The lambda outlives this call inside the parser, so the skip bounds are captured by value,
  // while `image` is the caller's object and held by reference.
  IntelHexParser parser(source, [&image, skipFrom, skipEnd](std::uint32_t address, std::span<const std::uint8_t> data) {
    return withoutSkipped(address, data, skipFrom, skipEnd,
                          [&](std::uint32_t at, std::span<const std::uint8_t> part) { return image.add(at, part); });
  });
  parser.onStartRecord([&starts](const StartRecord& r) { keepStart(starts, r); });
  return parser;
}

Status readHexImageData(std::string_view text, const std::string& source, SparseImage& image,
                        std::vector<StartRecord>& starts, std::uint32_t skipFrom, std::size_t skipLength) {
  IntelHexParser parser = hexImageParser(source, image, starts, skipFrom, skipLength);
  if (Status s = parser.feed(text); !s) return s;
  return parser.finish();
}

}  // namespace korvex
