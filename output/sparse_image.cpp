/*
 * Stores bytes by address in a map from start address to piece, and writes them out as Intel HEX.
 * Whatever add lets in keeps two rules that the rest leans on: no piece is empty and no two
 * overlap. Lookups therefore need to step back one piece at most, and counts can simply be summed.
 * Ends are exclusive and held in 64 bits.
 */
#include "output/sparse_image.h"

#include <algorithm>
#include <cstdio>

#include "output/intel_hex.h"

namespace korvex {
namespace {
// A piece whose last byte is at 0xFFFFFFFF ends at 0x100000000, which 32 bits would wrap to 0.
std::uint64_t endOf(const std::pair<const std::uint32_t, std::vector<std::uint8_t>>& run) {
  return std::uint64_t(run.first) + run.second.size();
}
}  // namespace

Status SparseImage::add(std::uint32_t address, std::span<const std::uint8_t> data) {
  // An empty piece in the map would break lowest and highest, so nothing is stored for empty data.
  if (data.empty()) return Status::ok();
  const std::uint64_t end = std::uint64_t(address) + data.size();
  // Pieces that overlap [address, end): from the one that starts before it.
  auto it = runs_.upper_bound(address);
  // upper_bound gives the first piece starting above `address`; only the one before it can reach
  // into the new range.
  if (it != runs_.begin() && endOf(*std::prev(it)) > address) --it;
  // Check every overlapped byte before changing anything.
  bool overlaps = false;
  // A conflict returns from inside this loop, before the first change, so a refused record leaves
  // the image as it was.
  for (auto check = it; check != runs_.end() && check->first < end; ++check) {
    const std::uint64_t from = std::max<std::uint64_t>(check->first, address);
    const std::uint64_t to = std::min(endOf(*check), end);
    for (std::uint64_t a = from; a < to; ++a) {
      overlaps = true;
      const std::uint8_t old = check->second[a - check->first];
      const std::uint8_t now = data[a - address];
      if (old != now) {
        char text[96];
        std::snprintf(text, sizeof text, "address 0x%08X already holds 0x%02X; this record gives it 0x%02X",
                      static_cast<unsigned>(a), old, now);
        return Status::invalidInput(text);
      }
    }
  }
  if (!overlaps) {
    // The usual case: new bytes. Extend the piece that ends right here (the
    // bytes of a rising file gather into one piece), or start a new one.
    // Pieces are never merged, so nothing is ever copied twice.
    auto before = runs_.upper_bound(address);
    // The piece before ends exactly at `address`, and nothing held overlaps the new bytes, so
    // appending cannot run into the next piece.
    if (before != runs_.begin() && endOf(*std::prev(before)) == address) {
      auto& bytes = std::prev(before)->second;
      bytes.insert(bytes.end(), data.begin(), data.end());
    } else {
      std::vector<std::uint8_t> piece;
      // An expectation counts only when a new piece starts at exactly its address. The larger of
      // the two sizes is reserved, so one that is too small does no harm.
      if (const auto expected = expected_.find(address); expected != expected_.end())
        piece.reserve(std::max(expected->second, data.size()));
      piece.assign(data.begin(), data.end());
      runs_.emplace_hint(before, address, std::move(piece));
    }
    return Status::ok();
  }
  // A record repeated in part: keep only the bytes not held yet.
  std::uint64_t a = address;
  // With [0x10, 0x14) held and [0x0E, 0x18) given, the first turn adds 0x0E and 0x0F as a new
  // piece, the second skips to 0x14, and the third appends 0x14 to 0x17 to the held piece.
  while (a < end) {
    auto next = runs_.upper_bound(static_cast<std::uint32_t>(a));
    if (next != runs_.begin() && endOf(*std::prev(next)) > a) {
      a = endOf(*std::prev(next));  // held already, and equal
      continue;
    }
    const std::uint64_t gapEnd = next == runs_.end() ? end : std::min<std::uint64_t>(end, next->first);
    // The gap overlaps nothing held, so this inner call takes the path for new bytes and goes no
    // deeper.
    if (Status s = add(static_cast<std::uint32_t>(a), data.subspan(a - address, gapEnd - a)); !s) return s;
    a = gapEnd;
  }
  return Status::ok();
}

// The image must not be empty, as there is no last piece to look at then; the same holds for
// lowest.
std::uint32_t SparseImage::highest() const { return static_cast<std::uint32_t>(endOf(*runs_.rbegin()) - 1); }

std::size_t SparseImage::byteCount() const {
  std::size_t n = 0;
  for (const auto& r : runs_) n += r.second.size();
  return n;
}

// Calls visit(run, from, to) for each run's part inside [address, address + length).
template <typename Visit>
void SparseImage::forEachOverlap(std::uint32_t address, std::size_t length, Visit visit) const {
  const std::uint64_t end = std::uint64_t(address) + length;
  auto it = runs_.upper_bound(address);
  // The piece before may end short of `address`. It is visited all the same and dropped by the
  // test below: for a piece [0x10, 0x14) and a range from 0x20, `to` is 0x14 and `from` 0x20.
  if (it != runs_.begin()) --it;
  for (; it != runs_.end() && it->first < end; ++it) {
    const std::uint64_t from = std::max<std::uint64_t>(it->first, address);
    const std::uint64_t to = std::min(endOf(*it), end);
    if (to > from) visit(*it, from, to);
  }
}

std::vector<std::uint8_t> SparseImage::slice(std::uint32_t address, std::size_t length, std::uint8_t fill) const {
  std::vector<std::uint8_t> out(length, fill);
  forEachOverlap(address, length, [&](const auto& run, std::uint64_t from, std::uint64_t to) {
    // `from` and `to` are addresses, so each side subtracts its own start: the run's for reading,
    // the slice's for writing.
    std::copy(run.second.begin() + (from - run.first), run.second.begin() + (to - run.first),
              out.begin() + static_cast<std::ptrdiff_t>(from - address));
  });
  return out;
}

std::size_t SparseImage::countIn(std::uint32_t address, std::size_t length) const {
  std::size_t n = 0;
  forEachOverlap(address, length,
                 [&](const auto&, std::uint64_t from, std::uint64_t to) { n += static_cast<std::size_t>(to - from); });
  return n;
}

// Pieces do not overlap, so no byte is counted twice and a full count means no gap. A length of 0
// is covered.
bool SparseImage::covers(std::uint32_t address, std::size_t length) const { return countIn(address, length) == length; }

std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> SparseImage::coalescedRuns() const {
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> runs;
  for (const auto& piece : runs_) {
    // Only the copy in `runs` grows; the stored pieces stay apart.
    if (!runs.empty() && std::uint64_t(runs.back().first) + runs.back().second.size() == piece.first)
      runs.back().second.insert(runs.back().second.end(), piece.second.begin(), piece.second.end());
    else
      runs.emplace_back(piece.first, piece.second);
  }
  return runs;
}

Status encodeIntelHex(const SparseImage& image, ByteSink& sink, std::span<const StartRecord> starts) {
  IntelHexEncoder encoder(sink, image.empty() ? 0 : image.lowest());
  // The encoder already stands at the lowest address, so the first piece needs no moveTo. An empty
  // image has no lowest address and starts at 0.
  std::uint64_t next = image.empty() ? 0 : image.lowest();
  for (const auto& [address, bytes] : image.runs()) {
    // Adjacent pieces continue one run, as if they had come in one record.
    if (address != next)
      if (Status s = encoder.moveTo(address); !s) return s;
    if (Status s = encoder.add(bytes); !s) return s;
    next = std::uint64_t(address) + bytes.size();
  }
  // Start records and the end record follow the data; finish must come last, also for an empty
  // image.
  for (const StartRecord& start : starts)
    if (Status s = encoder.addStartRecord(start); !s) return s;
  return encoder.finish();
}

}  // namespace korvex
