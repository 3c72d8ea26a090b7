/*
 * Turns a path or standard input into a loaded option-byte block, a parsed JSON value or a policy.
 * Loading first tries to settle the format without looking at bytes; a named file of known format
 * then goes to its own reader, while standard input and undecided files are taken into memory and
 * settled from their content. Standard input can be consumed only once, so its bytes, or the
 * failed status, stay in function statics that later calls share. Each step returns the first
 * failing Status to its caller.
 */
#include "cli/option_file_read.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "output/file_output.h"
#include "output/option_reader_file.h"

namespace korvex::cli {

using namespace ::korvex::ops;

namespace {

// Up to `limit` bytes of `path` (standard input: its bytes, read once and
// kept, so that every input named "-" is the same bytes).
Status readInput(const std::string& path, std::size_t limit, std::string& data, bool& more) {
  if (!isStandardInput(path)) return readAtMost(path, limit, data, more);
  static std::string kept;
  static bool keptMore = false;
  static std::optional<Status> read;
  // The first call reads up to the full 256 MiB whatever its own limit, since a later caller may
  // ask for more. A failure is kept too and returned again without another read.
  if (!read) read = readAtMost(path, kMaxReadInput, kept, keptMore);
  if (!*read) return *read;
  data = kept.substr(0, limit);
  // Bytes past this caller's limit count as more even if all input was kept: 2 MiB kept with a 1
  // MiB limit gives the first 1 MiB and more = true.
  more = keptMore || kept.size() > limit;
  return Status::ok();
}

Status loadBlock(const std::string& path, FileFormat format, const McuEntry& model, LoadedImage& loaded) {
  OptionFileContents contents;
  if (Status s = readOptionFile(path, format, contents); !s) return s;
  takeBlock(contents, model, loaded);
  return Status::ok();
}

Status loadJson(const std::string& path, const McuEntry& model, LoadedImage& loaded, const LoadOptions& options) {
  std::string text;
  bool tooLong = false;
  if (Status s = readAtMost(path, kMaxJson, text, tooLong); !s) return s;
  if (tooLong) {
    // The size is looked up only for the message; if that fails, the message falls back to "more
    // than 1 MiB".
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
  // A reused `loaded` must not carry over findings of an earlier load. The image is not reset
  // here.
  loaded.problems.clear();
  loaded.notes.clear();
  loaded.disagreements.clear();
  const FileFormat known = inputFormat(options.format, path, {});
  // Standard input is read once, and an input whose format only its bytes
  // can tell is read before it is judged: both into memory, up to a limit.
  if (known == FileFormat::Unknown || isStandardInput(path)) {
    std::string data;
    bool more = false;
    if (Status s = readInput(path, kMaxReadInput, data, more); !s) return s;
    if (more)
      return Status::invalidInput(inputName(path) + " holds more than " + std::to_string(kMaxReadInput >> 20) +
                                  " MiB; save it to a file named .bin, .hex or .json and name that");
    const FileFormat format = inputFormat(options.format, path, data);
    const std::string name = shownName(path);
    // Told by its first bytes alone: a HEX file that does not read may be a
    // .bin that happens to start with ':'.
    const bool sniffed = formatOf(path) == FileFormat::Unknown && options.format == FileFormat::Unknown;
    switch (format) {
      case FileFormat::Binary:
      case FileFormat::IntelHex:
      case FileFormat::Elf:
        if (Status s = loadOptionData(data, format, name, model, loaded); !s)
          return sniffed && format == FileFormat::IntelHex
                     ? Status::invalidInput(s.message() + " (read as Intel HEX, as it starts with ':'; give " +
                                            "--format bin if it is a .bin)")
                     : s;
        return Status::ok();
      case FileFormat::Json:
        // The read above allowed 256 MiB, so the smaller JSON limit is checked here; exactly 1 MiB
        // still passes.
        if (data.size() > kMaxJson)
          return Status::invalidInput(name + " holds more than 1 MiB; a configuration from 'korvex-ob show --json' " +
                                      "is a few KiB, and more than 1 MiB is refused");
        return parseJsonConfiguration(data, name, model, loaded, options);
      case FileFormat::Unknown:
        break;
    }
    return Status::invalidInput(
        "cannot tell the format of " + inputName(path) +
        ": give --format bin, hex, elf or json (or name the file .bin, .hex, .elf or .json); a .bin's "
        "bytes are never guessed");
  }
  // From here the path is a named file of known format, so the readers open it themselves.
  if (known == FileFormat::Json) return loadJson(path, model, loaded, options);
  return loadBlock(path, known, model, loaded);
}

Status readJsonFile(const std::string& path, std::string& text, nlohmann::json& json) {
  bool tooLong = false;
  if (Status s = readInput(path, kMaxJson, text, tooLong); !s) return s;
  // Refused before parsing, because `text` was cut at the limit and is not the whole input.
  if (tooLong) return Status::invalidInput(inputName(path) + " holds more than 1 MiB, which is refused");
  return parseJsonText(text, shownName(path), json);
}

Status loadPolicy(const std::string& path, const McuEntry& model, Policy& policy) {
  std::string text;
  nlohmann::json json;
  // A read or syntax error returns here; parsePolicy then works from the text, not from the parsed
  // value.
  if (Status s = readJsonFile(path, text, json); !s) return s;
  return parsePolicy(text, shownName(path), model, policy);
}

const std::string* standardInputBytes(Status& status) {
  std::string data;
  bool more = false;
  status = readInput("-", kMaxReadInput, data, more);
  if (status && more)
    status = Status::invalidInput("standard input holds more than " + std::to_string(kMaxReadInput >> 20) +
                                  " MiB; save it to a file and name that");
  if (!status) return nullptr;
  // Static, so the returned pointer outlives the call. Each successful call assigns the string
  // anew, so views into its characters should not be kept across calls.
  static std::string bytes;
  bytes = std::move(data);
  return &bytes;
}

}  // namespace korvex::cli
