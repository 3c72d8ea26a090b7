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
#include "output/byte_source.h"

namespace korvex {

using ContentWriter = std::function<Status(ByteSink&)>;

// Two writers of one target never both win. The check of the target and
// the rename happen under a lock beside it (".NAME.korvex-lock" in its
// folder, gone when the writer is done; the system lets go of it when a
// writer dies); a second writer waits for it, up to kLockWait, then gives
// up with nothing written. A writer that read the target first (merge
// --replace, the app's Save into a production file) holds a TargetGuard
// from before that read: its replacement is refused when the file changed
// meanwhile, for whoever changed it, so that no change is silently lost.
Status writeFileAtomically(const std::string& target, const ContentWriter& write);
inline constexpr int kLockWaitSeconds = 10;

// Which file a name leads to now (links followed): its identity, size and
// last change, and for a file of up to kPrintedSize bytes a print of its
// bytes (a change written in place within one tick of the file system's
// clock keeps the time); `exists` is false for no file.
struct FileState {
  bool exists = false;
  std::uint64_t device = 0, file = 0, size = 0;
  std::int64_t changed = 0;  // nanoseconds, or the system's own unit
  std::uint64_t print = 0;
  bool operator==(const FileState&) const = default;
};
FileState fileState(const std::string& path);
inline constexpr std::uint64_t kPrintedSize = 1 << 20;
// The print of a file's bytes (FNV-1a, 64 bits); 0 when it cannot be read.
std::uint64_t contentPrint(const std::string& path);

// While it lives, every replacement of `target` (by that name) in this
// thread must find the file as it was when the guard was made.
class TargetGuard {
 public:
  explicit TargetGuard(std::string target);
  // Held to the state it had when it was read (fileState then).
  TargetGuard(std::string target, const FileState& seen);
  ~TargetGuard();
  TargetGuard(const TargetGuard&) = delete;
  TargetGuard& operator=(const TargetGuard&) = delete;

 private:
  std::string target_;
};
// The state a guard holds `target` to; nullptr when none does. For the
// platform's writeFileAtomically.
const FileState* guardedState(const std::string& target);
// "cannot replace 'NAME': it changed after it was read ...".
Status changedMeanwhile(const std::string& target);

// The target is standard output, by whatever name: "-", or a name that
// leads to the very file, pipe or terminal of descriptor 1 (/dev/fd/1, a
// link to /dev/stdout, the file the shell redirected it to). A command that
// writes its file there must print nothing else on it. Ask before writing:
// a replaced file is another file afterwards.
bool isStandardOutput(const std::string& target);

// Standard input as an input's name: "-". Readers take it as the bytes of
// descriptor 0, read once (a source of them cannot be read again).
inline bool isStandardInput(const std::string& source) { return source == "-"; }
// An input as messages name it: "standard input", or the quoted path;
// shownName: the path as it is, where a message sets it off itself.
std::string inputName(const std::string& source);
std::string shownName(const std::string& source);

// An existing folder (following links), as the system sees it.
bool isFolder(const std::string& path);

// The two option-byte file formats: the raw bytes, or Intel HEX records
// locating them at `base`.
Status writeBinaryFile(const std::string& target, std::span<const std::uint8_t> bytes);
Status writeIntelHexFile(const std::string& target, std::span<const std::uint8_t> bytes, std::uint32_t base);

// Reads a file in chunks of up to `chunkSize` bytes. A chunk's reader that
// fails ends the reading with its status; one that answers
// Status::stopped() ends it with ok (it has what it wants).
Status readFileChunks(const std::string& source, std::size_t chunkSize,
                      const std::function<Status(std::string_view)>& onChunk);
Status readWholeFile(const std::string& source, std::string& out);
// A file as a source of pieces (byte_source.h): read again only when it is
// a regular file; a pipe's or a device's bytes come once.
ByteSource fileSource(const std::string& path);
// Reads at most `limit` bytes into `out`; `more` tells that the file goes on.
// No input, however large (or endless, like a device), is read whole.
Status readAtMost(const std::string& source, std::size_t limit, std::string& out, bool& more);

// Appends `line` and a line break to the file at `path` (made if missing)
// in one write to a file opened for appending, then flushes it to the disk:
// many processes may append to one file at once, and each line lands whole,
// after whatever was there. A write that could not be made whole is an error.
Status appendLine(const std::string& path, std::string_view line);

// Paths are UTF-8 text everywhere in this program. These make a filesystem
// path of one and back, on every platform (a plain std::string would be
// taken in the system's narrow code page on Windows).
std::filesystem::path pathFromUtf8(const std::string& text);
std::string utf8Of(const std::filesystem::path& path);

}  // namespace korvex
