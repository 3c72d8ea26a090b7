/*
 * Puts a block of option bytes into firmware read from HEX or ELF and emits the result as Intel
 * HEX. mergeBlockIntoHex reads the source once to record which addresses it fills, and
 * blockMergeRefusal decides from those ranges before the output is opened. The write then takes
 * one of three paths: mergeIntoElf for ELF, writeRising for records in address order from a source
 * that can be read again, and a SparseImage for the rest. When a block is replaced, its old bytes
 * are skipped while reading, so old and new bytes never meet.
 */
#include "output/block_merge.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "model/text.h"
#include "output/elf_file.h"
#include "output/hex_image.h"
#include "output/intel_hex.h"
#include "output/sparse_image.h"

namespace korvex {

// Ranges are half-open and computed in 64 bits, so a block that ends at 4 GiB does not wrap. With
// base 0x1000 and length 16, the range [0x0FF0, 0x1000) sets only `before`, since its last byte is
// 0x0FFF. The range [0x1008, 0x1020) adds 8 to `inside` and sets `after`.
FirmwareAtBlock firmwareAtBlock(const OptionFileContents& contents, std::uint32_t base, std::size_t length) {
  FirmwareAtBlock at;
  const std::uint64_t end = std::uint64_t{base} + length;
  for (const auto& [from, to] : contents.ranges) {
    const std::uint64_t low = std::max<std::uint64_t>(from, base), high = std::min(to, end);
    // For a range wholly outside the block, high can be below low; comparing first keeps the
    // unsigned difference from wrapping.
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
  // A block that ends at 4 GiB has no byte after it. Without the check, an end of 0x100000000
  // would be cast to 0 and the byte at address 0 would be counted as a neighbour.
  at.after = end <= 0xFFFFFFFF && image.countIn(static_cast<std::uint32_t>(end), 1) > 0;
  return at;
}

std::optional<BlockMergeRefusal> blockMergeRefusal(const OptionFileContents& contents, const LayoutFamily& family,
                                                   std::string_view modelName, BlockMerge mode, bool& replace) {
  const std::optional<std::string> why = misfit(contents, family, modelName);
  // ReplaceOrAdd falls back to adding when the file holds no whole block. Part of a block then
  // still meets the check below and is refused as AtBlock, so it is never overwritten silently.
  replace = mode == BlockMerge::Replace || (mode == BlockMerge::ReplaceOrAdd && !why);
  if (replace) {
    if (why) return BlockMergeRefusal{BlockMergeRefusal::Kind::NoBlock, *why, {}};
    return std::nullopt;
  }
  // The decision covers family.length bytes, while the writers skip and place block.size() bytes,
  // so callers must pass a block of exactly family.length.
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
  // For a block of 16 bytes, 5 bytes inside are reported as 5 bytes, even with a neighbour. All 16
  // inside with nothing beside them are reported as 16 bytes. All 16 with a neighbour, or none
  // inside, go on to the second message, which names "before" when both sides are taken.
  if (clash > 0 && !(clash == length && (refusal.at.before || refusal.at.after)))
    return name + " already holds " + std::to_string(clash) + (clash == 1 ? " byte" : " bytes") +
           " inside the option-byte block at " + addressRange(base, length);
  return name + " holds data right " + (refusal.at.before ? "before" : "after") + " the option-byte block at " +
         addressRange(base, length) +
         "; merged, it would run into the block and no reader could tell the block apart. "
         "Leave at least one byte free on each side of the block";
}

namespace {

// The merge of a file whose records rise: its runs as they come, the block
// in its place, with the records read anew in the second pass.
Status writeRising(const ByteSource& file, const std::string& name, const OptionFileContents& contents,
                   std::uint32_t base, std::span<const std::uint8_t> block, bool replace, ByteSink& sink) {
  const std::uint64_t blockEnd = std::uint64_t{base} + block.size();
  // When adding, the range to skip is the empty [0, 0), so no byte of the file is dropped.
  const std::uint64_t skipFrom = replace ? base : 0, skipEnd = replace ? blockEnd : 0;
  // The encoder starts at the lower of the block and the file's first range, so the first emit
  // needs no moveTo.
  const std::uint64_t lowest = contents.ranges.empty() ? base : std::min<std::uint64_t>(base, contents.ranges[0].first);
  IntelHexEncoder encoder(sink, static_cast<std::uint32_t>(lowest));
  // The address just past the last byte handed to the encoder. A part that starts there continues
  // the run; only a gap calls for moveTo.
  std::uint64_t written = lowest;
  const auto emit = [&](std::uint32_t address, std::span<const std::uint8_t> data) {
    if (address != written)
      if (Status s = encoder.moveTo(address); !s) return s;
    written = std::uint64_t{address} + data.size();
    return encoder.add(data);
  };
  bool blockDone = false, seen = false;
  std::uint64_t previous = 0;
  IntelHexParser parser(name, [&](std::uint32_t a, std::span<const std::uint8_t> d) {
    return withoutSkipped(a, d, skipFrom, skipEnd, [&](std::uint32_t address, std::span<const std::uint8_t> part) {
      // What was decided on must be what is written: a file that changed
      // since the first pass is not trusted.
      const std::uint64_t end = std::uint64_t{address} + part.size();
      // Skipping has already removed the old block, so a part that still touches it was not there
      // when the merge was decided. For the block [0x1000, 0x1010), a part that ends at 0x1000 or
      // starts at 0x1010 is refused, while one that ends at 0x0FFF passes.
      const bool atBlock = end >= base && address <= blockEnd;  // in it, or right beside it
      if ((seen && address < previous) || atBlock)
        return Status::invalidInput(name + " changed while it was being merged; merge it again");
      seen = true;
      previous = end;
      // Parts touching the block were refused above, so the first one at or past base lies beyond
      // the whole block. The block must go out before it to keep the output in address order.
      if (!blockDone && address >= base) {
        blockDone = true;
        if (Status s = emit(base, block); !s) return s;
      }
      return emit(address, part);
    });
  });
  if (Status s = file.read([&](std::string_view piece) { return parser.feed(piece); }); !s) return s;
  if (Status s = parser.finish(); !s) return s;
  // No part came after the block, so it is the last run.
  if (!blockDone)
    if (Status s = emit(base, block); !s) return s;
  // The start records come from the first pass, where keepStarts() had them kept; the second parse
  // only delivers data.
  for (const StartRecord& start : contents.starts)
    if (Status s = encoder.addStartRecord(start); !s) return s;
  return encoder.finish();
}

// ELF firmware, whole in memory: its bytes and the block gathered, with the
// start-address record of its entry point.
Status mergeIntoElf(std::string_view file, const std::string& name, const LayoutFamily& family,
                    std::string_view modelName, std::span<const std::uint8_t> block, BlockMerge mode,
                    std::optional<BlockMergeRefusal>& refusal, const MergedOut& out) {
  OptionFileContents contents;
  if (Status s = readElfData(file, name, contents); !s) return s;
  bool replace = false;
  refusal = blockMergeRefusal(contents, family, modelName, mode, replace);
  if (refusal) return Status::invalidInput(blockMergeText(*refusal, name, modelName, family.base, block.size()));
  ElfFirmware firmware;
  if (Status s = parseElf(file, name, firmware); !s) return s;
  // As in writeRising, adding skips the empty range [0, 0), and replacing drops the old block
  // before the new one is added below.
  const std::uint64_t skipFrom = replace ? family.base : 0, skipEnd = replace ? skipFrom + block.size() : 0;
  SparseImage all;
  if (Status s = forEachElfRun(file, firmware,
                               [&](std::uint32_t a, std::span<const std::uint8_t> d) {
                                 return withoutSkipped(a, d, skipFrom, skipEnd,
                                                       [&](std::uint32_t at, std::span<const std::uint8_t> part) {
                                                         return all.add(at, part);
                                                       });
                               });
      !s)
    return s;
  if (Status s = all.add(family.base, block); !s) return s;
  return out([&](ByteSink& sink) { return encodeIntelHex(all, sink, contents.starts); });
}

// Hands a source's pieces to `hex`, unless its first four bytes are an ELF
// file's (which no HEX file starts with): then they are kept in `elf`.
class HexOrElf {
 public:
  // The name is kept by reference and must outlive this object.
  HexOrElf(const std::string& name, BytePiece hex) : name_(name), hex_(std::move(hex)) {}
  // Pieces are held back until four bytes are there to judge by. Pieces of 1, 2 and 5 bytes are
  // decided on at the third, and all 8 bytes then go on as one piece.
  Status feed(std::string_view piece) {
    if (decided_) return elf_ ? keep(piece) : hex_(piece);
    head_.append(piece);
    if (head_.size() < 4) return Status::ok();
    return decide();
  }
  // Call this after the last piece and before asking elf(). An input shorter than four bytes is
  // still undecided, and its held bytes reach the HEX reader only here.
  Status finish() { return decided_ ? Status::ok() : decide(); }
  bool elf() const { return elf_; }
  // Holds the file only when elf() is true, since head_ is emptied for HEX. The view points into
  // this object and lasts no longer than it does.
  std::string_view file() const { return head_; }

 private:
  Status decide() {
    decided_ = true;
    elf_ = looksLikeElf(head_);
    // The first piece may already be the whole file, so the limit is tested here as well as in
    // keep().
    if (elf_) return head_.size() > kMaxElfFile ? elfTooLarge(name_) : Status::ok();
    const std::string first = std::exchange(head_, {});
    return hex_(first);
  }
  Status keep(std::string_view piece) {
    // Tested before appending, so the memory held stays within the limit.
    if (head_.size() + piece.size() > kMaxElfFile) return elfTooLarge(name_);
    head_.append(piece);
    return Status::ok();
  }

  const std::string& name_;
  BytePiece hex_;
  std::string head_;  // the first bytes, and an ELF file's all
  bool decided_ = false, elf_ = false;
};

}  // namespace

Status mergeBlockIntoHex(const ByteSource& file, const std::string& name, const LayoutFamily& family,
                         std::string_view modelName, std::span<const std::uint8_t> block, BlockMerge mode,
                         std::optional<BlockMergeRefusal>& refusal, const MergedOut& out) {
  const std::uint32_t base = family.base;
  // First pass: what the file holds at the block, and whether its records
  // rise. A source read only once is gathered in the same pass; the block's
  // own bytes are left out of what is gathered (a file with data there is
  // either refused or has its block replaced).
  OptionFileContents contents;
  SparseImage all;
  std::vector<StartRecord> starts;
  {
    OptionHexReader reader(name, contents);
    reader.keepStarts();
    std::optional<IntelHexParser> gather;
    // A source that cannot be read again feeds two parsers in one pass: the reader for the
    // decision and this one for the data.
    if (!file.again) gather.emplace(hexImageParser(name, all, starts, base, block.size()));
    HexOrElf input(name, [&](std::string_view piece) {
      if (Status fed = reader.feed(piece); !fed) return fed;
      return gather ? gather->feed(piece) : Status::ok();
    });
    if (Status s = file.read([&](std::string_view piece) { return input.feed(piece); }); !s) return s;
    // Must come before reader.finish(), because it may still hand over the held bytes of a very
    // short file.
    if (Status s = input.finish(); !s) return s;
    if (input.elf()) return mergeIntoElf(input.file(), name, family, modelName, block, mode, refusal, out);
    if (Status s = reader.finish(); !s) return s;
    if (gather)
      if (Status s = gather->finish(); !s) return s;
  }
  bool replace = false;
  refusal = blockMergeRefusal(contents, family, modelName, mode, replace);
  if (refusal) return Status::invalidInput(blockMergeText(*refusal, name, modelName, base, block.size()));
  // The callback captures locals by reference, so `out` must run it before returning and not keep
  // it.
  if (file.again && contents.rising)
    return out([&](ByteSink& sink) { return writeRising(file, name, contents, base, block, replace, sink); });
  if (file.again) {
    // Records out of order: every byte gathered in a second pass.
    for (const auto& [from, to] : contents.ranges)
      if (from <= 0xFFFFFFFF) all.expect(static_cast<std::uint32_t>(from), static_cast<std::size_t>(to - from));
    IntelHexParser parser = hexImageParser(name, all, starts, base, block.size());
    if (Status s = file.read([&](std::string_view piece) { return parser.feed(piece); }); !s) return s;
    if (Status s = parser.finish(); !s) return s;
  }
  // The block's addresses were left out while gathering, so they are free here in both modes.
  if (Status s = all.add(base, block); !s) return s;
  return out([&](ByteSink& sink) { return encodeIntelHex(all, sink, starts); });
}

Status mergeBlockIntoHexData(std::string_view data, const std::string& name, const LayoutFamily& family,
                             std::string_view modelName, std::span<const std::uint8_t> block, BlockMerge mode,
                             std::optional<BlockMergeRefusal>& refusal, ByteSink& out) {
  // Bytes in memory can be read again, so this takes the same two-pass route as a file. The sink
  // already exists, so the callback just writes to it, and a refusal leaves it untouched.
  return mergeBlockIntoHex(bytesInMemory(data), name, family, modelName, block, mode, refusal,
                           [&](const std::function<Status(ByteSink&)>& write) { return write(out); });
}

}  // namespace korvex
