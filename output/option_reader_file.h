// Reading an option-byte file from its path: what the file-touching library
// (korvex_output) adds to option_reader.h, which the page builds on alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "model/status.h"
#include "output/option_reader.h"

namespace korvex {

// A file that cannot be read, or a HEX file with a fault, is an error;
// whether it fits a model is asked afterwards.
Status readOptionFile(const std::string& path, OptionFileContents& contents);

// The same, telling `progress` the bytes read so far and the file's size (0
// when unknown, as for a pipe) after each piece of a HEX file; when it
// returns false the reading stops with a Cancelled status and `contents` is
// left empty.
using ReadProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;
Status readOptionFile(const std::string& path, OptionFileContents& contents, const ReadProgress& progress);
// The same as `format` (.bin or .hex), whatever the name says.
Status readOptionFile(const std::string& path, FileFormat format, OptionFileContents& contents,
                      const ReadProgress& progress = nullptr);

}  // namespace korvex
