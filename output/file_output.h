// The one place where files are written. Paths are UTF-8. A target is replaced whole or not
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
#include "model/text.h"
#include "output/byte_sink.h"

namespace korvex {

using ContentWriter = std::function<Status(ByteSink&)>;

Status writeFileAtomically(const std::string& target, const ContentWriter& write);

// The target is standard output, by whatever name: "-", or a name that
// leads to the very file, pipe or terminal of descriptor 1 (/dev/fd/1, a
// link to /dev/stdout, the file the shell redirected it to). A command that
// writes its file there must print nothing else on it. Ask before writing:
// a replaced file is another file afterwards.
bool isStandardOutput(const std::string& target);

// An existing folder (following links), as the system sees it.
bool isFolder(const std::string& path);

// The two option-byte file formats: the raw bytes, or Intel HEX records
// locating them at `base`.
Status writeBinaryFile(const std::string& target,
                       std::span<const std::uint8_t> bytes);
Status writeIntelHexFile(const std::string& target,
                         std::span<const std::uint8_t> bytes, std::uint32_t base);

// Reads a file in chunks of up to `chunkSize` bytes. A chunk's reader that
// fails ends the reading with its status; one that answers
// Status::stopped() ends it with ok (it has what it wants).
Status readFileChunks(const std::string& source, std::size_t chunkSize,
                      const std::function<Status(std::string_view)>& onChunk);
Status readWholeFile(const std::string& source, std::string& out);
// Reads at most `limit` bytes into `out`; `more` tells that the file goes on.
// No input, however large (or endless, like a device), is read whole.
Status readAtMost(const std::string& source, std::size_t limit, std::string& out, bool& more);

// Paths are UTF-8 text everywhere in this program. These make a filesystem
// path of one and back, on every platform (a plain std::string would be
// taken in the system's narrow code page on Windows).
std::filesystem::path pathFromUtf8(const std::string& text);
std::string utf8Of(const std::filesystem::path& path);

}  // namespace korvex
