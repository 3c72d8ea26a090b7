// Save's writing to files: what the file-touching library (korvex_output)
// adds to save.h, which the page builds on alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "model/catalogue.h"
#include "model/status.h"
#include "output/file_output.h"
#include "output/save.h"

namespace korvex {

// A Save planned before anything is written: the file it writes and what a
// front end must ask first; then carried out with the answers.
struct SavePlan {
  SaveTarget target;
  // The name written is not the one chosen (Save's naming changed it) and a
  // file of that name exists: the file dialog asked about the chosen name
  // only, so the front end asks about this one (replaceQuestion).
  bool askReplace = false;
  // Bytes of firmware beside the block in the HEX file at the target
  // (firmwareBesideBlock); above 0 the front end asks whether to keep them
  // (firmwareQuestion).
  std::uint64_t firmware = 0;
  // A .bin at the target holds more than option bytes (replacement.h):
  // what it holds; the front end asks first (binaryReplaceQuestion).
  std::optional<std::string> held;
  // The target as the plan found it: carrying out refuses to replace it
  // when it changed meanwhile (another program wrote it).
  FileState seen;
};
SavePlan planSave(const std::string& chosenPath, SaveType type, const McuEntry& model);

// Writes what the plan names: with FirmwareChoice::Keep (and firmware found)
// the option bytes go into the target's HEX file, every other byte stays;
// otherwise the option bytes alone. Cancel writes nothing. `bytes` is the
// model's block.
Status carryOutSave(const SavePlan& plan, FirmwareChoice how, const McuEntry& model,
                    std::span<const std::uint8_t> bytes);

// Runs the target's writer; a target with no writer writes nothing.
Status saveImage(const SaveTarget& target, std::span<const std::uint8_t> bytes, std::uint32_t base);

// A HEX file already at the target may hold firmware beside the option-byte
// block [base, base + length) (a production file from `korvex-ob merge`):
// the number of its bytes outside the block. 0 when there is no such file,
// it is not HEX, it holds nothing else, or it cannot be read (Save then
// says why when it writes).
std::uint64_t firmwareBesideBlock(const SaveTarget& target, std::uint32_t base, std::size_t length);

// Writes the model's block into the HEX file at the target by the rule of
// block_merge.h (its own block replaced, or the block added to firmware that
// leaves room for it): every other byte and its start records stay. Written
// whole or not at all; a file the block cannot go into is refused.
Status saveIntoHexFile(const SaveTarget& target, const McuEntry& model, std::span<const std::uint8_t> bytes);

}  // namespace korvex
