// The desktop app's Save: the type chosen in the file dialog appends its
// extension, then the file name is normalised and exactly one writer runs.
//
//   1. append ".bin" (type 1) or ".hex" (type 2), even when already present;
//   2. lower-case the file-name part (A-Z only); the folder stays as chosen;
//   3. if the name ends in ".bin": remove every ".bin" from the file-name
//      part and append one; else if it ends in ".hex", likewise; else no
//      writer applies.
// "OPT.BIN" (type 1) -> "opt.bin"; "cfg.binary" -> "cfgary.bin";
// "opt.hex" (type 1) -> "opt.hex.bin"; "opt.bin" (type 2) -> "opt.bin.hex".
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "model/status.h"

namespace korvex {

enum class SaveType { Binary = 1, IntelHex = 2 };

enum class SaveWriter { None, Binary, IntelHex };

struct SaveTarget {
  SaveWriter writer = SaveWriter::None;
  std::string path;  // the final, normalised name
};

// The name that will be written, known before anything is written so that a
// front end can ask before replacing a file of that name.
SaveTarget saveTarget(const std::string& chosenPath, SaveType type);

// Runs the target's writer; a target with no writer writes nothing.
Status saveImage(const SaveTarget& target, std::span<const std::uint8_t> bytes,
                 std::uint32_t base);

}  // namespace korvex
