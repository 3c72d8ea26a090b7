// Reading an option-byte file from disk: the file part of option_reader.h.
#include "output/option_reader_file.h"

#include <filesystem>

#include "model/text.h"
#include "output/elf_file.h"
#include "output/file_output.h"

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

// An ELF file says where its bytes lie in headers at both ends: it is read
// whole.
Status readElf(const std::string& path, OptionFileContents& contents) {
  std::string data;
  bool more = false;
  if (Status s = readAtMost(path, kMaxElfFile, data, more); !s) return s;
  if (more) return elfTooLarge(path);
  return readElfData(data, path, contents);
}

// Streams the file: a production file with megabytes of firmware costs
// time, not memory.
Status readHex(const std::string& path, OptionFileContents& contents, const ReadProgress& progress) {
  OptionHexReader reader(path, contents);
  std::uint64_t total = 0;
  if (progress) {
    std::error_code error;
    const auto size = std::filesystem::file_size(pathFromUtf8(path), error);
    if (!error) total = size;
  }
  std::uint64_t done = 0;
  Status status = readFileChunks(path, 1 << 16, [&](std::string_view chunk) {
    if (Status s = reader.feed(chunk); !s) return s;
    done += chunk.size();
    if (progress && !progress(done, total)) return Status::cancelled("reading " + quotedPath(path) + " was stopped");
    return Status::ok();
  });
  if (!status) {
    contents = OptionFileContents{};
    return status;
  }
  return reader.finish();
}

}  // namespace

Status readOptionFile(const std::string& path, OptionFileContents& contents) {
  return readOptionFile(path, contents, nullptr);
}

Status readOptionFile(const std::string& path, OptionFileContents& contents, const ReadProgress& progress) {
  return readOptionFile(path, formatOf(path), contents, progress);
}

Status readOptionFile(const std::string& path, FileFormat format, OptionFileContents& contents,
                      const ReadProgress& progress) {
  contents = OptionFileContents{};
  contents.format = format;
  switch (contents.format) {
    // A .bin option-byte file is a few bytes: no progress to tell.
    case FileFormat::Binary:
      return readBinary(path, contents);
    case FileFormat::IntelHex:
      return readHex(path, contents, progress);
    case FileFormat::Elf:
      return readElf(path, contents);
    default:
      break;
  }
  return unknownFormat(path);
}

}  // namespace korvex
