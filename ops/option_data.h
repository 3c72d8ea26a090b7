// Option-byte inputs in memory (a .bin's or a .hex file's bytes, or the JSON
// text that `show --json` prints) read into a model's image. Reading them
// from files is korvex-ob's (cli/option_file_read.h).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/image.h"
#include "model/status.h"
#include "ops/json_text.h"
#include "output/option_reader.h"

namespace korvex::ops {

struct LoadedImage {
  OptionByteImage image;              // the block as the file holds it; missing bytes 0xFF
  std::vector<std::string> problems;  // where the file's block does not fit the model
  std::vector<std::string> notes;     // what else the file holds (firmware beside the block)
  // JSON whose "fields" and "bytes" disagree: one line per field, saying
  // which value was used (the field's) and what the bytes hold.
  std::vector<std::string> disagreements;
};

struct LoadOptions {
  bool strictJson = false;  // a disagreement between "fields" and "bytes" is an error
  // The format of an input whose name does not tell it (--format); else,
  // or when Unknown, by its first bytes where they leave no doubt
  // (inputFormat).
  FileFormat format = FileFormat::Unknown;
};

// The JSON that `show --json` prints, from its text; `path` names it in
// messages.
Status parseJsonConfiguration(const std::string& text, const std::string& path, const McuEntry& model,
                              LoadedImage& loaded, const LoadOptions& options = {});

// The model's block in a .bin or .hex file's contents, with where it does
// not fit (a problem) or what else the file holds (a note).
void takeBlock(const OptionFileContents& contents, const McuEntry& model, LoadedImage& loaded);

// A .bin or .hex file's bytes in memory, read as korvex-ob reads the
// file; `name` names it in messages.
Status loadOptionData(std::string_view data, FileFormat format, const std::string& name, const McuEntry& model,
                      LoadedImage& loaded);
// The same from a source read in pieces (output/byte_source.h).
Status loadOptionData(const ByteSource& data, FileFormat format, const std::string& name, const McuEntry& model,
                      LoadedImage& loaded);

// What `read` reports of a loaded file, and by which every command judges
// its inputs: where its block does not fit the model, then the problems of
// its bytes (checkImage).
std::vector<std::string> findingsOf(const LoadedImage& loaded, const McuEntry& model);

}  // namespace korvex::ops
