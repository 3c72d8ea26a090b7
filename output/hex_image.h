// A HEX file's data as a sparse image, without files: the parts that
// korvex-ob's conversions and merges (convert.h, on files) and the core for
// scripts (on bytes in memory) share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/status.h"
#include "output/intel_hex.h"
#include "output/sparse_image.h"

namespace korvex {

// Hands `visit` the parts of the data at `address` outside [skipFrom,
// skipEnd), at their own addresses.
template <typename Visit>
Status withoutSkipped(std::uint32_t address, std::span<const std::uint8_t> data, std::uint64_t skipFrom,
                      std::uint64_t skipEnd, Visit visit) {
  const std::uint64_t end = std::uint64_t{address} + data.size();
  const std::uint64_t cutFrom = std::clamp<std::uint64_t>(skipFrom, address, end);
  const std::uint64_t cutTo = std::clamp<std::uint64_t>(skipEnd, address, end);
  if (cutFrom == cutTo) return data.empty() ? Status::ok() : visit(address, data);
  if (cutFrom > address)
    if (Status s = visit(address, data.first(cutFrom - address)); !s) return s;
  if (cutTo < end) return visit(static_cast<std::uint32_t>(cutTo), data.subspan(cutTo - address));
  return Status::ok();
}

// A start-address record kept once, in file order (writers repeat them).
void keepStart(std::vector<StartRecord>& starts, const StartRecord& r);

// A parser that adds every data byte outside [skipFrom, skipFrom +
// skipLength) to `image` and keeps the distinct start-address records in
// `starts`; both must outlive it. `source` names the input in messages.
IntelHexParser hexImageParser(const std::string& source, SparseImage& image, std::vector<StartRecord>& starts,
                              std::uint32_t skipFrom = 0, std::size_t skipLength = 0);

// A whole HEX file's text in memory, read so.
Status readHexImageData(std::string_view text, const std::string& source, SparseImage& image,
                        std::vector<StartRecord>& starts, std::uint32_t skipFrom = 0, std::size_t skipLength = 0);

}  // namespace korvex
