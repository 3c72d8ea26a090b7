// Reading an option-byte file from disk: the file part of option_reader.h.
#include <filesystem>

#include "output/file_output.h"
#include "output/option_reader.h"

namespace korvex {
namespace {

// A .bin: its first bytes and its size; a large file is not read further.
Status readBinary(const std::string& path, OptionFileContents& contents) {
  std::string data;
  bool more = false;
  if (Status s = readAtMost(path, kMaxOptionBinary, data, more); !s) return s;
  contents.head.assign(data.begin(), data.end());
  contents.size = data.size();
  if (more) {
    std::error_code error;
    const auto size = std::filesystem::file_size(pathFromUtf8(path), error);
    contents.size = error ? std::nullopt : std::optional<std::uint64_t>(size);
  }
  return Status::ok();
}

// Streams the file: a production file with megabytes of firmware costs
// time, not memory.
Status readHex(const std::string& path, OptionFileContents& contents) {
  OptionHexReader reader(path, contents);
  if (Status s = readFileChunks(path, 1 << 16, [&](std::string_view chunk) { return reader.feed(chunk); }); !s)
    return s;
  return reader.finish();
}

}  // namespace

Status readOptionFile(const std::string& path, OptionFileContents& contents) {
  contents = OptionFileContents{};
  contents.format = formatOf(path);
  switch (contents.format) {
    case FileFormat::Binary: return readBinary(path, contents);
    case FileFormat::IntelHex: return readHex(path, contents);
    default: break;
  }
  return unknownFormat(path);
}

}  // namespace korvex
