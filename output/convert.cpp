#include "output/convert.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "model/fields.h"
#include "output/file_output.h"
#include "output/intel_hex.h"
#include "output/sparse_image.h"

namespace korvex {
namespace {

constexpr std::size_t kChunk = 1 << 20;

Status parseFile(const std::string& in, const HexDataHandler& onData) {
  IntelHexParser parser(in, onData);
  if (Status s = readFileChunks(in, kChunk, [&](std::string_view c) { return parser.feed(c); }); !s)
    return s;
  return parser.finish();
}

Status writeFill(ByteSink& sink, std::uint64_t count, std::uint8_t fill) {
  if (count == 0) return Status::ok();
  std::vector<char> block(static_cast<std::size_t>(std::min<std::uint64_t>(count, 64 * 1024)),
                          static_cast<char>(fill));
  while (count > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, block.size()));
    if (Status s = sink.write(block.data(), n); !s) return s;
    count -= n;
  }
  return Status::ok();
}

}  // namespace

Status convertBinaryToHex(const std::string& in, const std::string& out,
                          std::uint32_t base) {
  // A file's size is known before anything is written: one that cannot fit
  // below 4 GiB from `base` is refused at once (a pipe's is found as it comes).
  std::error_code error;
  const std::filesystem::path path = pathFromUtf8(in);
  if (std::filesystem::is_regular_file(path, error)) {
    const std::uint64_t size = std::filesystem::file_size(path, error);
    const std::uint64_t room = 0x100000000ull - base;
    if (!error && size > room)
      return Status::invalidInput(in + " holds " + std::to_string(size) + " bytes, which do not fit from " +
                                  hex32(base) + " below 4 GiB (room for " + std::to_string(room) +
                                  (room == 1 ? " byte" : " bytes") + " from there); give a lower --base");
  }
  return writeFileAtomically(out, [&](ByteSink& sink) {
    IntelHexEncoder encoder(sink, base);
    std::uint64_t total = 0;
    Status s = readFileChunks(in, kChunk, [&](std::string_view chunk) {
      total += chunk.size();
      return encoder.add({reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()});
    });
    if (!s) return s;
    // A HEX file of no data would be refused by every reader of ours.
    if (total == 0) return Status::invalidInput(in + " is empty; there is nothing to convert");
    return encoder.finish();
  });
}

Status convertHexToBinary(const std::string& in, const std::string& out,
                          std::uint8_t fill, HexToBinaryResult& result, std::uint64_t maxSpan) {
  // The reader names the file and the line of a fault found while reading.
  auto tooLarge = [&](std::uint64_t span) {
    return Status::invalidInput("its data spans more than " + std::to_string(maxSpan) + " bytes (" +
                                std::to_string(span) + " so far), and a .bin of it would be mostly fill; keep its "
                                "address ranges in HEX files of their own and convert each");
  };
  const Status noData = Status::invalidInput(in + ": holds no data records; there is nothing to convert");
  // One streaming pass while the records rise in address, as every common
  // writer emits them: then the first record holds the lowest address and
  // each gap is filled as it comes. A pipe or FIFO can be read only once:
  // it is gathered in memory at once.
  std::error_code error;
  bool any = false, rising = std::filesystem::is_regular_file(pathFromUtf8(in), error);
  std::uint64_t lowest = 0, at = 0;
  Status streamed = !rising ? Status::ok() : writeFileAtomically(out, [&](ByteSink& sink) {
    const Status parsed = parseFile(in, [&](std::uint32_t a, std::span<const std::uint8_t> d) {
      if (d.empty()) return Status::ok();
      if (!any) {
        any = true;
        lowest = at = a;
      }
      if (a < at) {
        rising = false;
        return Status::invalidInput("records out of order");  // falls back below
      }
      if (std::uint64_t(a) + d.size() - lowest > maxSpan) return tooLarge(std::uint64_t(a) + d.size() - lowest);
      if (Status s = writeFill(sink, a - at, fill); !s) return s;
      at = std::uint64_t(a) + d.size();
      return sink.write(reinterpret_cast<const char*>(d.data()), d.size());
    });
    return parsed && !any ? noData : parsed;  // an empty file would replace the target
  });
  if (rising) {
    result.lowest = static_cast<std::uint32_t>(lowest);
    result.size = at - lowest;
    return streamed;
  }
  // Otherwise gather the records in memory, then write them in address order.
  SparseImage image;
  if (Status s = parseFile(in, [&](std::uint32_t a, std::span<const std::uint8_t> d) {
        return image.add(a, d);
      });
      !s)
    return s;
  if (image.empty()) return noData;
  result.lowest = image.lowest();
  result.size = std::uint64_t(image.highest()) + 1 - image.lowest();
  if (result.size > maxSpan) return Status::invalidInput(in + ": " + tooLarge(result.size).message());
  return writeFileAtomically(out, [&](ByteSink& sink) {
    std::uint64_t next = result.lowest;
    for (const auto& [address, bytes] : image.runs()) {
      if (Status s = writeFill(sink, address - next, fill); !s) return s;
      if (Status s = sink.write(reinterpret_cast<const char*>(bytes.data()), bytes.size()); !s)
        return s;
      next = std::uint64_t(address) + bytes.size();
    }
    return Status::ok();
  });
}

Status readHexImage(const std::string& path, SparseImage& image, std::vector<StartRecord>& starts,
                    std::uint32_t skipFrom, std::size_t skipLength) {
  const std::uint64_t skipEnd = std::uint64_t{skipFrom} + skipLength;
  IntelHexParser parser(path, [&](std::uint32_t address, std::span<const std::uint8_t> data) -> Status {
    // The parts of the record before and after the skipped range.
    const std::uint64_t end = std::uint64_t{address} + data.size();
    const std::uint64_t cutFrom = std::clamp<std::uint64_t>(skipFrom, address, end);
    const std::uint64_t cutTo = std::clamp<std::uint64_t>(skipEnd, address, end);
    if (cutFrom == cutTo) return image.add(address, data);
    if (Status s = image.add(address, data.first(cutFrom - address)); !s) return s;
    return image.add(static_cast<std::uint32_t>(cutTo), data.subspan(cutTo - address));
  });
  parser.onStartRecord([&](const StartRecord& r) {
    if (std::find(starts.begin(), starts.end(), r) == starts.end()) starts.push_back(r);
  });
  if (Status s = readFileChunks(path, kChunk, [&](std::string_view c) { return parser.feed(c); }); !s) return s;
  return parser.finish();
}

}  // namespace korvex

namespace korvex {
namespace {

// A record's bytes without those in [skipFrom, skipEnd): at most two parts.
template <typename Visit>
Status withoutSkipped(std::uint32_t address, std::span<const std::uint8_t> data, std::uint64_t skipFrom,
                      std::uint64_t skipEnd, Visit visit) {
  const std::uint64_t end = std::uint64_t{address} + data.size();
  const std::uint64_t cutFrom = std::clamp<std::uint64_t>(skipFrom, address, end);
  const std::uint64_t cutTo = std::clamp<std::uint64_t>(skipEnd, address, end);
  if (cutFrom == cutTo) return data.empty() ? Status::ok() : visit(address, data);
  if (cutFrom > address)
    if (Status s = visit(address, data.first(cutFrom - address)); !s) return s;
  if (cutTo < end) return visit(static_cast<std::uint32_t>(cutTo), data.subspan(cutTo - address));
  return Status::ok();
}

}  // namespace

Status mergeHexWithBlock(const std::string& firmware, const std::string& out, std::uint32_t base,
                         std::span<const std::uint8_t> block, bool replaceBlock,
                         const std::function<Status(const FirmwareAtBlock&)>& refusal) {
  const auto refuseAny = [&](const FirmwareAtBlock& at) {
    if (at.inside == 0 && !at.before && !at.after) return Status::ok();
    const Status s = refusal(at);
    return s ? Status::invalidInput(firmware + " holds data at the option-byte block") : s;
  };
  const std::uint64_t blockEnd = std::uint64_t{base} + block.size();
  const std::uint64_t skipFrom = replaceBlock ? base : 0, skipEnd = replaceBlock ? blockEnd : 0;
  const auto survey = [&](FirmwareAtBlock& at, std::uint32_t address, std::size_t size) {
    const std::uint64_t end = std::uint64_t{address} + size;
    at.inside += std::min(end, blockEnd) > std::max<std::uint64_t>(address, base)
                     ? std::min(end, blockEnd) - std::max<std::uint64_t>(address, base)
                     : 0;
    at.before = at.before || (base > 0 && address < base && end >= base);
    at.after = at.after || (address <= blockEnd && end > blockEnd);
  };
  // First pass: whether the records rise, and what lies at the block.
  std::error_code error;
  bool rising = std::filesystem::is_regular_file(pathFromUtf8(firmware), error);
  FirmwareAtBlock at;
  std::vector<StartRecord> starts;
  std::uint64_t next = 0, lowest = base;
  bool any = false;
  if (rising) {
    IntelHexParser parser(firmware, [&](std::uint32_t a, std::span<const std::uint8_t> d) {
      return withoutSkipped(a, d, skipFrom, skipEnd, [&](std::uint32_t address, std::span<const std::uint8_t> part) {
        if (any && address < next) {
          rising = false;
          return Status::invalidInput("records out of order");  // gathered below
        }
        if (!any) lowest = std::min<std::uint64_t>(lowest, address);
        any = true;
        next = std::uint64_t{address} + part.size();
        survey(at, address, part.size());
        return Status::ok();
      });
    });
    parser.onStartRecord([&](const StartRecord& r) {
      if (std::find(starts.begin(), starts.end(), r) == starts.end()) starts.push_back(r);
    });
    const Status read = readFileChunks(firmware, kChunk, [&](std::string_view c) { return parser.feed(c); });
    if (rising) {
      if (!read) return read;
      if (Status s = parser.finish(); !s) return s;
    }
  }
  if (!rising) {
    SparseImage all;
    starts.clear();
    if (Status s = readHexImage(firmware, all, starts, static_cast<std::uint32_t>(skipFrom), skipEnd - skipFrom); !s)
      return s;
    FirmwareAtBlock gathered;
    gathered.inside = all.countIn(base, block.size());
    gathered.before = base > 0 && all.countIn(base - 1, 1) > 0;
    gathered.after = blockEnd <= 0xFFFFFFFF && all.countIn(static_cast<std::uint32_t>(blockEnd), 1) > 0;
    if (Status s = refuseAny(gathered); !s) return s;
    if (Status s = all.add(base, block); !s) return s;
    return writeFileAtomically(out, [&](ByteSink& sink) { return encodeIntelHex(all, sink, starts); });
  }
  if (Status s = refuseAny(at); !s) return s;
  // Second pass: the firmware's runs as they come, the block in its place.
  return writeFileAtomically(out, [&](ByteSink& sink) {
    IntelHexEncoder encoder(sink, static_cast<std::uint32_t>(lowest));
    std::uint64_t written = lowest;
    const auto emit = [&](std::uint32_t address, std::span<const std::uint8_t> data) {
      if (address != written)
        if (Status s = encoder.moveTo(address); !s) return s;
      written = std::uint64_t{address} + data.size();
      return encoder.add(data);
    };
    bool blockDone = false;
    std::uint64_t previous = 0;
    bool seen = false;
    IntelHexParser parser(firmware, [&](std::uint32_t a, std::span<const std::uint8_t> d) {
      return withoutSkipped(a, d, skipFrom, skipEnd, [&](std::uint32_t address, std::span<const std::uint8_t> part) {
        // The file was checked a moment ago; one that changed since is not
        // trusted to be what was checked.
        FirmwareAtBlock now;
        survey(now, address, part.size());
        if ((seen && address < previous) || now.inside || now.before || now.after)
          return Status::invalidInput("the file changed while it was being merged; merge it again");
        seen = true;
        previous = std::uint64_t{address} + part.size();
        if (!blockDone && address >= base) {
          blockDone = true;
          if (Status s = emit(base, block); !s) return s;
        }
        return emit(address, part);
      });
    });
    if (Status s = readFileChunks(firmware, kChunk, [&](std::string_view c) { return parser.feed(c); }); !s) return s;
    if (Status s = parser.finish(); !s) return s;
    if (!blockDone)
      if (Status s = emit(base, block); !s) return s;
    for (const StartRecord& start : starts)
      if (Status s = encoder.addStartRecord(start); !s) return s;
    return encoder.finish();
  });
}

}  // namespace korvex
