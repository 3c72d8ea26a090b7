// The option-byte block put into a HEX file that holds other data
// (firmware): one rule for korvex-ob merge (streamed or gathered), the
// scripts' merge, the app's "Keep the firmware" and the page.
//
//   - Adding a block: no byte of the file may lie inside the block, nor
//     right before or after it, where it would run into the block and no
//     reader could tell the block apart.
//   - Replacing a block: the file must hold the model's whole block as an
//     option-byte file does (every byte of it and none right beside it);
//     its bytes are then replaced.
//
// Either way every other byte and the file's start-address records stay;
// records are written anew (sparse_image.h). A refusal comes back as a
// kind with its data (blockMergeText words it) before anything is made.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/family.h"
#include "model/status.h"
#include "output/byte_sink.h"
#include "output/byte_source.h"
#include "output/option_reader.h"
#include "output/sparse_image.h"

namespace korvex {

enum class BlockMerge {
  Add,           // the file holds no block: korvex-ob merge
  Replace,       // the file holds the block: merge --replace, the scripts' merge
  ReplaceOrAdd,  // whichever the file allows: the app's and the page's Save
};

// Where a file's data lies at the block [base, base + length).
struct FirmwareAtBlock {
  std::size_t inside = 0;  // bytes inside the block
  bool before = false;     // a byte right before the block
  bool after = false;      // a byte right after it
  bool any() const { return inside > 0 || before || after; }
};
// From a HEX file's address ranges (option_reader.h keeps every range at or
// beside a block, however many it folds).
FirmwareAtBlock firmwareAtBlock(const OptionFileContents& contents, std::uint32_t base, std::size_t length);
// From the bytes gathered of a file.
FirmwareAtBlock firmwareAtBlock(const SparseImage& image, std::uint32_t base, std::size_t length);

struct BlockMergeRefusal {
  enum class Kind { NoBlock, AtBlock };
  Kind kind = Kind::AtBlock;
  std::string misfit;  // NoBlock: why the file holds no whole block (misfit())
  FirmwareAtBlock at;  // AtBlock
};

// Why the block cannot go into the file `contents` was read from; nullopt
// when it can. `replace` receives whether the file's own block is replaced.
std::optional<BlockMergeRefusal> blockMergeRefusal(const OptionFileContents& contents, const LayoutFamily& family,
                                                   std::string_view modelName, BlockMerge mode, bool& replace);

// The refusal in words, for the file `name` and the block of `modelName` at
// [base, base + length): what is wrong and what would do.
std::string blockMergeText(const BlockMergeRefusal& refusal, const std::string& name, std::string_view modelName,
                           std::uint32_t base, std::size_t length);

// Where the merged file goes: opened only once the merge is decided (a
// refusal opens nothing) and filled by `write`; writeFileAtomically for a
// file, a sink in memory for bytes.
using MergedOut = std::function<Status(const std::function<Status(ByteSink&)>& write)>;

// The HEX file read from `file` (`name` in messages) with the block in it,
// to `out`; the firmware may also be an ELF file (elf_file.h), told by its
// first bytes and read whole, whose bytes and entry point are written as
// HEX. A refusal sets `refusal` and returns an error worded by
// blockMergeText (a caller may word more); a file that is no HEX is an
// error with its line. A file whose records rise in address (what every
// common writer emits) is read twice, once to decide and once to write,
// with flat memory; other files, and a source that cannot be read again,
// are gathered in memory. Either way the output is the same: the file's
// runs and the block in address order, then its start-address records.
Status mergeBlockIntoHex(const ByteSource& file, const std::string& name, const LayoutFamily& family,
                         std::string_view modelName, std::span<const std::uint8_t> block, BlockMerge mode,
                         std::optional<BlockMergeRefusal>& refusal, const MergedOut& out);

// The same for the HEX file's text in memory, to `out`.
Status mergeBlockIntoHexData(std::string_view data, const std::string& name, const LayoutFamily& family,
                             std::string_view modelName, std::span<const std::uint8_t> block, BlockMerge mode,
                             std::optional<BlockMergeRefusal>& refusal, ByteSink& out);

}  // namespace korvex
