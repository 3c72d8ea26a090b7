/*
 * Converts whole files between raw binary and Intel HEX, and reads a HEX file into a SparseImage.
 * Input arrives in chunks and output goes through writeFileAtomically. Binary to HEX is one pass
 * through an encoder. HEX to binary first surveys a regular file's addresses; if they rise, a
 * second pass streams the bytes and fills the gaps, otherwise the data is gathered in memory and
 * written in address order.
 */
#include "output/convert.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "model/fields.h"
#include "model/text.h"
#include "output/file_output.h"
#include "output/hex_image.h"
#include "output/intel_hex.h"
#include "output/sparse_image.h"

namespace korvex {
namespace {

constexpr std::size_t kChunk = 1 << 20;

// Feeds the file to the parser chunk by chunk; finish() has to follow the last chunk, as only then
// is the end of the file known. With addressesOnly the handler should use just the address and the
// size of what it gets.
Status parseFile(const std::string& in, const HexDataHandler& onData, bool addressesOnly = false) {
  IntelHexParser parser(in, onData);
  if (addressesOnly) parser.addressesOnly();
  if (Status s = readFileChunks(in, kChunk, [&](std::string_view c) { return parser.feed(c); }); !s) return s;
  return parser.finish();
}

// Writes from one reused buffer of at most 64 KiB, so a large gap costs no more memory than that:
// 150000 bytes go out as 65536, 65536 and 18928. A count of zero, as between touching records,
// returns before allocating.
Status writeFill(ByteSink& sink, std::uint64_t count, std::uint8_t fill) {
  if (count == 0) return Status::ok();
  std::vector<char> block(static_cast<std::size_t>(std::min<std::uint64_t>(count, std::uint64_t{64} * 1024)),
                          static_cast<char>(fill));
  while (count > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, block.size()));
    if (Status s = sink.write(block.data(), n); !s) return s;
    count -= n;
  }
  return Status::ok();
}

// A record's bytes without those in [skipFrom, skipEnd): at most two parts.
}  // namespace

Status convertBinaryToHex(const std::string& in, const std::string& out, std::uint32_t base) {
  // A file's size is known before anything is written: one that cannot fit
  // below 4 GiB from `base` is refused at once (a pipe's is found as it comes).
  std::error_code error;
  const std::filesystem::path path = pathFromUtf8(in);
  if (std::filesystem::is_regular_file(path, error)) {
    const std::uint64_t size = std::filesystem::file_size(path, error);
    // From base 0xFFFFFF00 there is room for 256 bytes: a file of 256 fits and one of 257 is
    // refused.
    const std::uint64_t room = 0x100000000ull - base;
    // On failure file_size returns the largest value of its type, so the error has to be tested
    // before the size means anything.
    if (!error && size > room)
      return Status::invalidInput(in + " holds " + std::to_string(size) + " bytes, which do not fit from " +
                                  hex32(base) + " below 4 GiB (room for " + std::to_string(room) +
                                  (room == 1 ? " byte" : " bytes") + " from there); give a lower --base");
  }
  return writeFileAtomically(out, [&](ByteSink& sink) {
    IntelHexEncoder encoder(sink, base);
    // Counted while reading, because a pipe's size is not known beforehand. Failing inside the
    // callback keeps an empty input from replacing the target.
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

// The result is meaningful only when the returned status is ok: a refusal leaves it as it was, and
// a failed write may still have set it.
Status convertHexToBinary(const std::string& in, const std::string& out, std::uint8_t fill, HexToBinaryResult& result,
                          const HexWindow& window, std::uint64_t maxSpan) {
  // The window's bytes of each record, at most one part.
  const std::uint64_t windowFrom = window.from.value_or(0);
  const std::uint64_t windowEnd = window.length ? windowFrom + *window.length : 0x100000000ull;
  // Wraps a handler so that it sees only the bytes within the window. For the window [0x100,
  // 0x110), a record of 16 bytes at 0xF8 gives from 0x100 and to 0x108, so the handler gets the 8
  // bytes from offset 8. The handler is copied, since the returned lambda outlives this call.
  const auto clipped = [&](auto onData) {
    return [&, onData](std::uint32_t a, std::span<const std::uint8_t> d) {
      const std::uint64_t from = std::max<std::uint64_t>(a, windowFrom);
      const std::uint64_t to = std::min<std::uint64_t>(std::uint64_t{a} + d.size(), windowEnd);
      // A record outside the window is passed over with ok, so parsing goes on to the end of the
      // file.
      if (from >= to) return Status::ok();
      return onData(static_cast<std::uint32_t>(from), d.subspan(from - a, to - from));
    };
  };
  const auto windowText = [&] {
    return window.from || window.length ? " from " + hex32(static_cast<std::uint32_t>(windowFrom)) +
                                              (window.length ? " (" + std::to_string(*window.length) + " bytes)" : "")
                                        : "";
  };
  const auto tooLarge = [&](std::uint64_t low, std::uint64_t span) {
    const std::uint64_t last = low + span - 1;
    return Status::invalidInput(
        in + ": its data spans " + std::to_string(span) + " bytes (" + hex32(static_cast<std::uint32_t>(low)) + "-" +
        hex32(static_cast<std::uint32_t>(std::min<std::uint64_t>(last, 0xFFFFFFFF))) + "), more than the " +
        std::to_string(maxSpan) + " bytes of a .bin that convert writes, and mostly fill; convert a part at a time " +
        "with --from ADDRESS --length BYTES (such as --from " + hex32(static_cast<std::uint32_t>(low)) + " --length " +
        std::to_string(maxSpan) + ")");
  };
  // The span a .bin of [low, high] takes: the window's own when given.
  const auto spanOf = [&](std::uint64_t low, std::uint64_t high) {
    // `high` is the last byte held, hence the 1 added for the end. Data at 0x200-0x2FF with no
    // window gives first 0x200 and span 0x100; with a window from 0x100 of 0x40 bytes, the result
    // is 0x100 and 0x40 whatever the data.
    const std::uint64_t first = window.from ? windowFrom : low;
    const std::uint64_t end = window.length ? windowEnd : high + 1;
    return std::pair{first, end - first};
  };
  Status noData = Status::invalidInput(in + ": holds no data records" + windowText() + "; there is nothing to convert");
  // A regular file is surveyed first, by its records' addresses alone: its
  // lowest and highest address in the window, and whether its records rise.
  // Nothing is written before that; the pass that writes checks every digit.
  std::error_code error;
  const bool regular = std::filesystem::is_regular_file(pathFromUtf8(in), error);
  // A pipe starts as not rising and stays so, because the streaming path needs a second read.
  bool any = false, rising = regular;
  std::uint64_t lowest = 0, highest = 0, at = 0;
  if (regular) {
    if (Status s = parseFile(in, clipped([&](std::uint32_t a, std::span<const std::uint8_t> d) {
                               const std::uint64_t end = std::uint64_t{a} + d.size();
                               // `at` is the end of the record before. After a record at
                               // 0x00-0x0F, one at 0x10 keeps the order, while one at 0x08
                               // overlaps and clears the flag for good.
                               if (any && a < at) rising = false;
                               lowest = any ? std::min<std::uint64_t>(lowest, a) : a;
                               highest = any ? std::max(highest, end - 1) : end - 1;
                               at = end;
                               any = true;
                               return Status::ok();
                             }),
                             true);
        !s)
      return s;
    if (!any) return noData;
    const auto [low, span] = spanOf(lowest, highest);
    if (span > maxSpan) return tooLarge(low, span);
  }
  if (rising) {
    // One streaming pass: the records come in address order, each gap filled
    // as it comes. A file that changed since the survey is not trusted.
    const std::pair<std::uint64_t, std::uint64_t> bounds = spanOf(lowest, highest);
    const std::uint64_t first = bounds.first, span = bounds.second;
    std::uint64_t next = first;
    Status written = writeFileAtomically(out, [&](ByteSink& sink) {
      Status parsed =
          parseFile(in, clipped([&](std::uint32_t a, std::span<const std::uint8_t> d) {
                      // This check must precede the fill: with a below next, the unsigned a - next
                      // would wrap to a huge count. The upper bound protects the subtraction in
                      // the closing fill in the same way.
                      if (a < next || std::uint64_t{a} + d.size() > first + span)
                        return Status::invalidInput("the file changed while it was being converted; convert it again");
                      if (Status s = writeFill(sink, a - next, fill); !s) return s;
                      next = std::uint64_t{a} + d.size();
                      return sink.write(reinterpret_cast<const char*>(d.data()), d.size());
                    }));
      if (!parsed) return parsed;
      // Fills from the last record to the end of the span; this is zero bytes when the data
      // reaches that far.
      return writeFill(sink, first + span - next, fill);
    });
    result.lowest = static_cast<std::uint32_t>(first);
    result.size = span;
    return written;
  }
  // Otherwise gather the records in memory, then write them in address order.
  SparseImage image;
  if (Status s =
          parseFile(in, clipped([&](std::uint32_t a, std::span<const std::uint8_t> d) { return image.add(a, d); }));
      !s)
    return s;
  // Pipes had no survey, so this is their first test for missing data. It has to come before
  // lowest() and highest() are asked for.
  if (image.empty()) return noData;
  const std::pair<std::uint64_t, std::uint64_t> bounds = spanOf(image.lowest(), image.highest());
  const std::uint64_t first = bounds.first, span = bounds.second;
  if (span > maxSpan) return tooLarge(first, span);
  result.lowest = static_cast<std::uint32_t>(first);
  result.size = span;
  return writeFileAtomically(out, [&](ByteSink& sink) {
    std::uint64_t next = first;
    for (const auto& [address, bytes] : image.runs()) {
      // The runs come in address order, so each gap is the distance from the end of the run
      // before, starting at `first`.
      if (Status s = writeFill(sink, address - next, fill); !s) return s;
      if (Status s = sink.write(reinterpret_cast<const char*>(bytes.data()), bytes.size()); !s) return s;
      next = std::uint64_t(address) + bytes.size();
    }
    return writeFill(sink, first + span - next, fill);
  });
}

// With the default skipLength of 0 the range to skip is empty and every data byte is kept.
Status readHexImage(const std::string& path, SparseImage& image, std::vector<StartRecord>& starts,
                    std::uint32_t skipFrom, std::size_t skipLength) {
  IntelHexParser parser = hexImageParser(path, image, starts, skipFrom, skipLength);
  if (Status s = readFileChunks(path, kChunk, [&](std::string_view c) { return parser.feed(c); }); !s) return s;
  return parser.finish();
}

}  // namespace korvex
