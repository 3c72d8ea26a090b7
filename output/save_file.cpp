// Save's writers: the file part of save.h, apart from the naming rules so
// that a build without files (the web page) can share those.
#include "output/file_output.h"
#include "output/save.h"

namespace korvex {

Status saveImage(const SaveTarget& target, std::span<const std::uint8_t> bytes,
                 std::uint32_t base) {
  switch (target.writer) {
    case SaveWriter::Binary:
      return writeBinaryFile(target.path, bytes);
    case SaveWriter::IntelHex:
      return writeIntelHexFile(target.path, bytes, base);
    case SaveWriter::None:
      break;
  }
  return Status::ok();
}

}  // namespace korvex
