// Reading option-byte files (.bin, .hex, or the JSON that `show --json`
// prints) into a model's image.
#pragma once

#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/image.h"
#include "model/status.h"

namespace korvex::cli {

enum class FileFormat { Binary, IntelHex, Json, Unknown };
FileFormat formatOf(const std::string& path);

struct LoadedImage {
  OptionByteImage image;               // the block as the file holds it; missing bytes 0xFF
  std::vector<std::string> problems;   // where the file's block does not fit the model
  std::vector<std::string> notes;      // what else the file holds (firmware beside the block)
};

// Largest inputs read: an option-byte .bin is at most 128 bytes, a JSON
// configuration a few KiB. Larger ones are refused before they are read.
inline constexpr std::size_t kMaxOptionBinary = 128;
inline constexpr std::size_t kMaxJson = 1 << 20;

// A file that cannot be read or parsed is an error; a block of the wrong
// size or place is a problem that the caller decides on.
Status loadOptionFile(const std::string& path, const McuEntry& model, LoadedImage& loaded);

// Loads and refuses any problem: for commands that build on a file.
Status loadStrict(const std::string& path, const McuEntry& model, OptionByteImage& image);

}  // namespace korvex::cli
