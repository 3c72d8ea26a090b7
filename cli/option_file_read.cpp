#include "cli/option_file_read.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "output/file_output.h"
#include "output/option_reader_file.h"

namespace korvex::cli {

using namespace ::korvex::ops;

namespace {

Status loadBlock(const std::string& path, const McuEntry& model, LoadedImage& loaded) {
  OptionFileContents contents;
  if (Status s = readOptionFile(path, contents); !s) return s;
  takeBlock(contents, model, loaded);
  return Status::ok();
}

Status loadJson(const std::string& path, const McuEntry& model, LoadedImage& loaded, const LoadOptions& options) {
  std::string text;
  bool tooLong = false;
  if (Status s = readAtMost(path, kMaxJson, text, tooLong); !s) return s;
  if (tooLong) {
    std::error_code error;
    const auto size = std::filesystem::file_size(pathFromUtf8(path), error);
    return Status::invalidInput(path + ": the file holds " +
                                (error ? "more than 1 MiB" : std::to_string(size) + " bytes") +
                                "; a configuration from 'korvex-ob show --json' is a few KiB, and more than "
                                "1 MiB is refused");
  }
  return parseJsonConfiguration(text, path, model, loaded, options);
}

}  // namespace

Status loadOptionFile(const std::string& path, const McuEntry& model, LoadedImage& loaded, const LoadOptions& options) {
  loaded.problems.clear();
  loaded.notes.clear();
  loaded.disagreements.clear();
  switch (formatOf(path)) {
    case FileFormat::Binary:
    case FileFormat::IntelHex:
      return loadBlock(path, model, loaded);
    case FileFormat::Json:
      return loadJson(path, model, loaded, options);
    case FileFormat::Unknown:
      break;
  }
  return Status::invalidInput("cannot tell the format of '" + path + "': name it .bin, .hex or .json");
}

Status readJsonFile(const std::string& path, std::string& text, nlohmann::json& json) {
  bool tooLong = false;
  if (Status s = readAtMost(path, kMaxJson, text, tooLong); !s) return s;
  if (tooLong) return Status::invalidInput(path + ": the file holds more than 1 MiB, which is refused");
  return parseJsonText(text, path, json);
}

Status loadPolicy(const std::string& path, const McuEntry& model, Policy& policy) {
  std::string text;
  nlohmann::json json;
  if (Status s = readJsonFile(path, text, json); !s) return s;
  return parsePolicy(text, path, model, policy);
}

}  // namespace korvex::cli
