// Parses arbitrary text as Intel HEX; whatever parses is written again,
// parsed again and must come back with the same bytes at the same addresses.
// The option-file reader takes the same text (records in any order): its
// address ranges must be exactly the runs the image holds, sorted and merged,
// and so must the places the quick pass by addresses alone finds.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "output/intel_hex.h"
#include "output/option_reader.h"
#include "output/sparse_image.h"

using namespace korvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SparseImage first;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Status parsed = parseIntelHex(
      text, "fuzz.hex", [&](std::uint32_t a, std::span<const std::uint8_t> d) { return first.add(a, d); });
  if (!parsed) return 0;
  if (first.byteCount() > (1u << 20)) return 0;
  StringSink sink;
  if (!encodeIntelHex(first, sink)) std::abort();
  SparseImage second;
  const Status again = parseIntelHex(
      sink.text, "again.hex", [&](std::uint32_t a, std::span<const std::uint8_t> d) { return second.add(a, d); });
  if (!again || second.coalescedRuns() != first.coalescedRuns()) std::abort();

  OptionFileContents contents;
  if (!readOptionData(text, FileFormat::IntelHex, "fuzz.hex", contents)) std::abort();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
  for (const auto& [address, bytes] : first.coalescedRuns()) runs.emplace_back(address, address + bytes.size());
  if (contents.ranges != runs) std::abort();

  // The quick pass by addresses alone places the same bytes.
  SparseImage placed;
  IntelHexParser quick("quick.hex", [&](std::uint32_t a, std::span<const std::uint8_t> d) {
    return placed.add(a, std::vector<std::uint8_t>(d.size(), 0));
  });
  quick.addressesOnly();
  if (!quick.feed(text) || !quick.finish()) std::abort();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> quickRuns;
  for (const auto& [address, bytes] : placed.coalescedRuns()) quickRuns.emplace_back(address, address + bytes.size());
  if (quickRuns != runs) std::abort();
  return 0;
}
