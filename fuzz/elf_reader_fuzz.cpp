// Reads arbitrary bytes as an ELF file. Whatever reads must place exactly
// the bytes its segments (and a block section beside them) hold, and
// merging a block into it must give a HEX file that reads back as those
// bytes, the block and nothing else; whatever is refused must be refused
// by the merge too, with the same message.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "model/catalogue.h"
#include "model/image.h"
#include "output/block_merge.h"
#include "output/elf_file.h"
#include "output/hex_image.h"
#include "output/option_reader.h"
#include "output/sparse_image.h"

using namespace korvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  OptionFileContents contents;
  const Status read = readElfData(file, "fuzz.elf", contents);
  const McuEntry& model = McuCatalogue::entry(*McuCatalogue::findByName("KVX-B20"));
  const LayoutFamily& family = familyOf(model);
  OptionByteImage block;
  block.reset(model.family);
  std::optional<BlockMergeRefusal> refusal;
  StringSink merged;
  const Status merge = mergeBlockIntoHexData(file, "fuzz.elf", family, model.name, block.block(),
                                             BlockMerge::ReplaceOrAdd, refusal, merged);
  if (!read) {
    if (looksLikeElf(file) && (merge || merge.message() != read.message())) std::abort();
    return 0;
  }
  // The bytes placed, gathered from the segments as the reader saw them.
  ElfFirmware firmware;
  if (!parseElf(file, "fuzz.elf", firmware)) std::abort();
  SparseImage placed;
  if (!forEachElfRun(file, firmware,
                     [&](std::uint32_t a, std::span<const std::uint8_t> d) { return placed.add(a, d); }))
    std::abort();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
  for (const auto& [address, bytes] : placed.coalescedRuns()) runs.emplace_back(address, address + bytes.size());
  if (contents.ranges != runs) std::abort();
  if (refusal) {
    if (merge) std::abort();
    return 0;
  }
  if (!merge) std::abort();
  SparseImage back;
  std::vector<StartRecord> starts;
  if (!readHexImageData(merged.text, "merged.hex", back, starts)) std::abort();
  SparseImage expected;
  for (const auto& [address, bytes] : placed.coalescedRuns())
    if (!withoutSkipped(address, bytes, family.base, std::uint64_t{family.base} + family.length,
                        [&](std::uint32_t a, std::span<const std::uint8_t> part) { return expected.add(a, part); }))
      std::abort();
  if (!expected.add(family.base, block.block())) std::abort();
  if (back.coalescedRuns() != expected.coalescedRuns()) std::abort();
  return 0;
}
