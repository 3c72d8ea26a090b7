// The one place where files are written. A target is replaced whole or not
// at all: the bytes go to a temporary file in the target's folder, which is
// flushed to disk and then renamed over the target. On any failure the
// temporary file is removed and an existing target is left as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "model/status.h"
#include "output/byte_sink.h"

namespace korvex {

using ContentWriter = std::function<Status(ByteSink&)>;

Status writeFileAtomically(const std::filesystem::path& target, const ContentWriter& write);

// The two option-byte file formats: the raw bytes, or Intel HEX records
// locating them at `base`.
Status writeBinaryFile(const std::filesystem::path& target,
                       std::span<const std::uint8_t> bytes);
Status writeIntelHexFile(const std::filesystem::path& target,
                         std::span<const std::uint8_t> bytes, std::uint32_t base);

// Reads a file in chunks of up to `chunkSize` bytes.
Status readFileChunks(const std::filesystem::path& source, std::size_t chunkSize,
                      const std::function<Status(std::string_view)>& onChunk);
Status readWholeFile(const std::filesystem::path& source, std::string& out);
// Reads at most `limit` bytes into `out`; `more` tells that the file goes on.
// No input, however large (or endless, like a device), is read whole.
Status readAtMost(const std::filesystem::path& source, std::size_t limit, std::string& out, bool& more);

// "'path': reason" for messages.
std::string quotedPath(const std::filesystem::path& path);

}  // namespace korvex
