/*
 * Tells what overwriting a target would destroy, without writing anything. The two answers are
 * found one after the other: first whether the target is an input, then, if a family was given,
 * what the target holds beside option bytes. A target that is missing or is no regular file yields
 * an empty loss.
 */
#include "output/replacement.h"

#include <filesystem>

#include "output/file_output.h"
#include "output/option_reader_file.h"

namespace korvex {

// With the error_code overload a missing file does not throw; any error counts as two different
// files.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(pathFromUtf8(a), pathFromUtf8(b), error) && !error;
}

ReplacementLoss replacementLoss(const std::string& target, std::span<const std::string> inputs,
                                const LayoutFamily* optionBytesOf) {
  ReplacementLoss loss;
  std::error_code error;
  if (target == "-" || isStandardOutput(target) || !std::filesystem::is_regular_file(pathFromUtf8(target), error))
    return loss;
  for (const std::string& input : inputs)
    if (input != "-" && sameFile(target, input)) {
      loss.input = input;
      break;
    }
  if (!optionBytesOf) return loss;
  OptionFileContents contents;
  if (formatOf(target) == FileFormat::Unknown || formatOf(target) == FileFormat::Json ||
      !readOptionFile(target, contents))
    return loss;
  // Told against the block the target holds most of, when that is another
  // family's than the one written (a .bin of 16 bytes fits several).
  const LayoutFamily* told = optionBytesOf;
  // Another family needs strictly more bytes to take over: with 16 held against a most of 16, the
  // family being written stays.
  std::size_t most = contents.blocks.countIn(told->base, told->length);
  for (const LayoutFamily& f : layoutFamilies())
    if (const std::size_t held = contents.blocks.countIn(f.base, f.length); held > most) {
      told = &f;
      most = held;
    }
  loss.held = dataBesideOptionBytes(contents, *told);
  return loss;
}

}  // namespace korvex
