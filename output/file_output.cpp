// The platform-free part of output/file_output.h: the two option-byte file
// formats and the whole-file reader, on top of the platform's
// writeFileAtomically and readFileChunks (file_output_linux.cpp).
#include "output/file_output.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "output/intel_hex.h"

namespace korvex {

std::filesystem::path pathFromUtf8(const std::string& text) {
  // The bytes are copied unchanged; the char8_t type is what tells path that they are UTF-8.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

namespace {
// Guards alive in this thread, oldest first. A target may appear more than once, and a guard must
// be destroyed in the thread that made it.
thread_local std::vector<std::pair<std::string, FileState>> guards;
}  // namespace

TargetGuard::TargetGuard(std::string target) : target_(std::move(target)) {
  // The state is taken here, so the guard must exist before the target is read.
  guards.emplace_back(target_, fileState(target_));
}

TargetGuard::TargetGuard(std::string target, const FileState& seen) : target_(std::move(target)) {
  guards.emplace_back(target_, seen);
}

TargetGuard::~TargetGuard() {
  for (auto it = guards.rbegin(); it != guards.rend(); ++it)
    if (it->first == target_) {
      // The base of a reverse iterator points one past its element; stepping on first gives the
      // element itself. The newest entry of this name goes, which suits nested guards.
      guards.erase(std::next(it).base());
      break;
    }
}

// Names are compared as text, so another spelling of the same path finds no guard. The pointer
// lasts only until this thread's list changes.
const FileState* guardedState(const std::string& target) {
  for (auto it = guards.rbegin(); it != guards.rend(); ++it)
    if (it->first == target) return &it->second;
  return nullptr;
}

std::uint64_t contentPrint(const std::string& path) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  const Status read = readFileChunks(path, 1 << 16, [&](std::string_view chunk) {
    // The cast keeps bytes from 0x80 up from being sign-extended into the upper bits of the hash.
    for (const char c : chunk) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return Status::ok();
  });
  // A hash of only part of the file is dropped.
  return read ? hash : 0;
}

Status changedMeanwhile(const std::string& target) {
  return Status::ioError(
      "cannot replace " + quotedPath(target) +
      ": it changed after it was read (another program wrote it meanwhile), and what was made "
      "from it would drop that change; nothing was written. Run again to start from what it holds now");
}

std::string inputName(const std::string& source) {
  return isStandardInput(source) ? shownName(source) : quotedPath(source);
}

std::string shownName(const std::string& source) { return isStandardInput(source) ? "standard input" : source; }

ByteSource fileSource(const std::string& path) {
  std::error_code error;
  const bool regular = !isStandardInput(path) && std::filesystem::is_regular_file(pathFromUtf8(path), error);
  // The path is captured by value because the reader outlives this call.
  return {[path](const BytePiece& piece) { return readFileChunks(path, std::size_t{1} << 20, piece); }, regular,
          std::nullopt};
}

Status writeBinaryFile(const std::string& target, std::span<const std::uint8_t> bytes) {
  return writeFileAtomically(
      target, [&](ByteSink& sink) { return sink.write(reinterpret_cast<const char*>(bytes.data()), bytes.size()); });
}

Status writeIntelHexFile(const std::string& target, std::span<const std::uint8_t> bytes, std::uint32_t base) {
  return writeFileAtomically(target, [&](ByteSink& sink) {
    IntelHexEncoder encoder(sink, base);
    // A failure here or in finish makes the whole write fail, so the target is not replaced.
    if (Status s = encoder.add(bytes); !s) return s;
    return encoder.finish();
  });
}

// On failure `out` keeps what was read before it.
Status readWholeFile(const std::string& source, std::string& out) {
  out.clear();
  return readFileChunks(source, 1 << 16, [&](std::string_view chunk) {
    out.append(chunk);
    return Status::ok();
  });
}

Status readAtMost(const std::string& source, std::size_t limit, std::string& out, bool& more) {
  out.clear();
  more = false;
  // One byte beyond the limit tells that there are more.
  Status s = readFileChunks(source, std::min<std::size_t>(limit + 1, 1 << 16), [&](std::string_view chunk) {
    // `out` holds at most `limit` bytes before each chunk, so the subtraction cannot wrap. With
    // limit 10 and 8 bytes held, a chunk of 5 adds 3; 11 exceeds 10 and reading stops.
    out.append(chunk.substr(0, std::min(chunk.size(), limit + 1 - out.size())));
    if (out.size() <= limit) return Status::ok();
    more = true;
    return Status::stopped();
  });
  if (!s) return s;
  // Drops the extra byte that was read only as proof of more.
  if (more) out.resize(limit);
  return Status::ok();
}

}  // namespace korvex
