#include "output/block_merge.h"

#include <algorithm>
#include <vector>

#include "model/text.h"
#include "output/hex_image.h"
#include "output/sparse_image.h"

namespace korvex {

FirmwareAtBlock firmwareAtBlock(const OptionFileContents& contents, std::uint32_t base, std::size_t length) {
  FirmwareAtBlock at;
  const std::uint64_t end = std::uint64_t{base} + length;
  for (const auto& [from, to] : contents.ranges) {
    const std::uint64_t low = std::max<std::uint64_t>(from, base), high = std::min(to, end);
    if (high > low) at.inside += static_cast<std::size_t>(high - low);
    at.before = at.before || (base > 0 && from < base && to >= base);
    at.after = at.after || (from <= end && to > end);
  }
  return at;
}

FirmwareAtBlock firmwareAtBlock(const SparseImage& image, std::uint32_t base, std::size_t length) {
  const std::uint64_t end = std::uint64_t{base} + length;
  FirmwareAtBlock at;
  at.inside = image.countIn(base, length);
  at.before = base > 0 && image.countIn(base - 1, 1) > 0;
  at.after = end <= 0xFFFFFFFF && image.countIn(static_cast<std::uint32_t>(end), 1) > 0;
  return at;
}

std::optional<BlockMergeRefusal> blockMergeRefusal(const OptionFileContents& contents, const LayoutFamily& family,
                                                   std::string_view modelName, BlockMerge mode, bool& replace) {
  const std::optional<std::string> why = misfit(contents, family, modelName);
  replace = mode == BlockMerge::Replace || (mode == BlockMerge::ReplaceOrAdd && !why);
  if (replace) {
    if (why) return BlockMergeRefusal{BlockMergeRefusal::Kind::NoBlock, *why, {}};
    return std::nullopt;
  }
  const FirmwareAtBlock at = firmwareAtBlock(contents, family.base, family.length);
  if (at.any()) return BlockMergeRefusal{BlockMergeRefusal::Kind::AtBlock, {}, at};
  return std::nullopt;
}

std::string blockMergeText(const BlockMergeRefusal& refusal, const std::string& name, std::string_view modelName,
                           std::uint32_t base, std::size_t length) {
  if (refusal.kind == BlockMergeRefusal::Kind::NoBlock)
    return name + " holds no whole block of " + std::string(modelName) + " option bytes to replace (" + refusal.misfit +
           ")";
  // A whole block with data beside it: the data beside it is what is wrong.
  const std::size_t clash = refusal.at.inside;
  if (clash > 0 && !(clash == length && (refusal.at.before || refusal.at.after)))
    return name + " already holds " + std::to_string(clash) + (clash == 1 ? " byte" : " bytes") +
           " inside the option-byte block at " + addressRange(base, length);
  return name + " holds data right " + (refusal.at.before ? "before" : "after") + " the option-byte block at " +
         addressRange(base, length) +
         "; merged, it would run into the block and no reader could tell the block apart. "
         "Leave at least one byte free on each side of the block";
}

Status mergeBlockIntoHexData(std::string_view data, const std::string& name, const LayoutFamily& family,
                             std::string_view modelName, std::span<const std::uint8_t> block, BlockMerge mode,
                             std::optional<BlockMergeRefusal>& refusal, ByteSink& out) {
  OptionFileContents contents;
  if (Status s = readOptionData(data, FileFormat::IntelHex, name, contents); !s) return s;
  bool replace = false;
  refusal = blockMergeRefusal(contents, family, modelName, mode, replace);
  if (refusal) return Status::invalidInput(blockMergeText(*refusal, name, modelName, family.base, family.length));
  SparseImage all;
  for (const auto& [from, to] : contents.ranges)
    if (from <= 0xFFFFFFFF) all.expect(static_cast<std::uint32_t>(from), static_cast<std::size_t>(to - from));
  std::vector<StartRecord> starts;
  if (Status s = readHexImageData(data, name, all, starts, replace ? family.base : 0, replace ? family.length : 0); !s)
    return s;
  if (Status s = all.add(family.base, block); !s) return s;
  return encodeIntelHex(all, out, starts);
}

}  // namespace korvex
