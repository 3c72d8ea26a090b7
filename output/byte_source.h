// Where readers get their bytes: read from the start in pieces, by a file,
// by bytes in memory, or by a module that keeps them outside the core's
// memory and copies them in a piece at a time. A reader that needs two
// passes (the merge of block_merge.h) reads a source twice when it can be
// read again, and gathers what it needs in one pass when it cannot (a pipe).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "model/status.h"

namespace korvex {

using BytePiece = std::function<Status(std::string_view piece)>;

struct ByteSource {
  // Hands every piece to `piece` in order, from the first byte; the first
  // failure of `piece` ends the reading with it, and Status::stopped()
  // ends it with ok (as readFileChunks does).
  std::function<Status(const BytePiece& piece)> read;
  bool again = true;  // read may be called more than once, for the same bytes
  // How many bytes read hands over, when that is known before reading
  // (bytes in memory; not a file, which may change).
  std::optional<std::uint64_t> size;
};

// Bytes in memory, which must outlive the source, as one piece.
inline ByteSource bytesInMemory(std::string_view bytes) {
  return {[bytes](const BytePiece& piece) {
            Status s = piece(bytes);
            return s.isStopped() ? Status::ok() : s;
          },
          true, bytes.size()};
}

}  // namespace korvex
