// What replacing a file would lose: every writer asks before it writes
// (korvex-ob write, merge and convert, the app's Save).
//
//   - The target is one of the writer's inputs under another name (a
//     symbolic link to it, a path through another folder): the input would
//     be replaced while it is the thing being converted.
//   - The target holds more than option bytes (a firmware .bin longer than
//     every block, a HEX file with data outside the blocks) and what is
//     written is the option bytes alone: that data would be gone.
//
// Standard output, devices and pipes are written through, never replaced,
// and lose nothing here. A target that cannot be read is judged by the
// write itself.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "model/family.h"

namespace korvex {

struct ReplacementLoss {
  std::optional<std::string> input;  // the input the target is
  std::optional<std::string> held;   // what the target holds besides option bytes ("holds 300000 bytes")
  bool any() const { return input || held; }
};

// `inputs` are the files the writer reads; `optionBytesOf` is the family
// whose block alone is written (nullptr when more is written).
ReplacementLoss replacementLoss(const std::string& target, std::span<const std::string> inputs,
                                const LayoutFamily* optionBytesOf);

// The same file under both names (same device and inode, or file index).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace korvex
