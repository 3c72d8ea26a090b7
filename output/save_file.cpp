// Save's writers: the file part of save.h, apart from the naming rules so
// that a build without files (the web page) can share those.
#include "output/save_file.h"

#include <filesystem>
#include <vector>

#include "output/block_merge.h"
#include "output/convert.h"
#include "output/file_output.h"
#include "output/option_reader_file.h"
#include "output/replacement.h"

namespace korvex {

Status saveImage(const SaveTarget& target, std::span<const std::uint8_t> bytes, std::uint32_t base) {
  switch (target.writer) {
    case SaveWriter::Binary:
      // A .bin carries no addresses, so `base` matters to the HEX writer alone.
      return writeBinaryFile(target.path, bytes);
    case SaveWriter::IntelHex:
      return writeIntelHexFile(target.path, bytes, base);
    case SaveWriter::None:
      break;
  }
  return Status::ok();
}

std::uint64_t firmwareBesideBlock(const SaveTarget& target, std::uint32_t base, std::size_t length) {
  if (target.writer != SaveWriter::IntelHex) return 0;
  std::error_code error;
  // Asked before the file is opened, so a pipe or device at the target is not read from.
  if (!std::filesystem::is_regular_file(pathFromUtf8(target.path), error)) return 0;
  OptionFileContents contents;
  // The name alone does not decide: the contents must have been read as HEX too.
  if (!readOptionFile(target.path, contents) || contents.format != FileFormat::IntelHex) return 0;
  return bytesOutside(contents, base, length);
}

SavePlan planSave(const std::string& chosenPath, SaveType type, const McuEntry& model) {
  const LayoutFamily& family = familyOf(model);
  SavePlan plan;
  plan.target = saveTarget(chosenPath, type);
  if (plan.target.writer == SaveWriter::None) return plan;
  // The state is taken before the target is examined below, so a change made during that reading
  // also differs from `seen` when the plan is carried out.
  plan.seen = fileState(plan.target.path);
  std::error_code ignored;
  // Choosing "OPT.BIN" as Binary gives "opt.bin", another text than the one chosen, so an existing
  // "opt.bin" is asked about.
  plan.askReplace = plan.target.path != chosenPath && std::filesystem::exists(pathFromUtf8(plan.target.path), ignored);
  plan.firmware = firmwareBesideBlock(plan.target, family.base, family.length);
  // No inputs are passed, so only `held` can be filled. `firmware` is counted for HEX targets
  // alone, so a plan does not carry both.
  if (plan.target.writer == SaveWriter::Binary) plan.held = replacementLoss(plan.target.path, {}, &family).held;
  return plan;
}

Status carryOutSave(const SavePlan& plan, FirmwareChoice how, const McuEntry& model,
                    std::span<const std::uint8_t> bytes) {
  if (how == FirmwareChoice::Cancel) return Status::ok();
  // A named local, so that it lives until the write below has returned.
  const TargetGuard guard(plan.target.path, plan.seen);
  // Keep with no firmware found, as when no file is there yet, falls through to writing the block
  // alone.
  if (how == FirmwareChoice::Keep && plan.firmware > 0) return saveIntoHexFile(plan.target, model, bytes);
  return saveImage(plan.target, bytes, findFamily(model.family)->base);
}

Status saveIntoHexFile(const SaveTarget& target, const McuEntry& model, std::span<const std::uint8_t> bytes) {
  const LayoutFamily& family = familyOf(model);
  // Checked before the target is opened, so a block of another family's length costs no reading.
  if (bytes.size() != family.length)
    return Status::invalidInput(std::string(model.name) + " option bytes are " + std::to_string(family.length) +
                                " bytes long, not " + std::to_string(bytes.size()));
  std::optional<BlockMergeRefusal> refusal;
  // The same path is source and destination. The old file must stay whole while the merge reads
  // from it, which is why the output goes through writeFileAtomically and not straight into the
  // target.
  return mergeBlockIntoHex(
      fileSource(target.path), target.path, family, model.name, bytes, BlockMerge::ReplaceOrAdd, refusal,
      [&](const std::function<Status(ByteSink&)>& write) { return writeFileAtomically(target.path, write); });
}

}  // namespace korvex
