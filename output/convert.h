// Whole-file conversions between raw binary and Intel HEX, for images of
// any size. Both stream through fixed buffers; the target is replaced
// atomically (file_output.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "model/status.h"
#include "output/block_merge.h"
#include "output/intel_hex.h"
#include "output/sparse_image.h"

namespace korvex {

Status convertBinaryToHex(const std::string& in, const std::string& out, std::uint32_t base);

// Writes the bytes of a window of addresses, gaps set to `fill`: by default
// from the lowest address held to the highest. `from` starts the .bin at that
// address instead; `length` makes it exactly that many bytes (the window's
// end filled too). The file is surveyed before anything is written: a window
// that holds no data, or an image spanning more than `maxSpan` bytes, is
// refused with the file's name and span. Files whose records rise in address
// (what every common writer emits) are then converted in one streaming pass
// with flat memory; other files, and pipes, are gathered in memory.
struct HexWindow {
  std::optional<std::uint32_t> from;
  std::optional<std::uint64_t> length;
};
struct HexToBinaryResult {
  std::uint32_t lowest = 0;
  std::uint64_t size = 0;
};
Status convertHexToBinary(const std::string& in, const std::string& out, std::uint8_t fill, HexToBinaryResult& result,
                          const HexWindow& window = {}, std::uint64_t maxSpan = 1ull << 30);

// Every data byte of a HEX file, except those in [skipFrom, skipFrom +
// skipLength), with its distinct start-address records in file order.
Status readHexImage(const std::string& path, SparseImage& image, std::vector<StartRecord>& starts,
                    std::uint32_t skipFrom = 0, std::size_t skipLength = 0);
// The same from the file's text in memory: readHexImageData (hex_image.h).

}  // namespace korvex
