#include "output/sparse_image.h"

#include <algorithm>
#include <cstdio>

#include "output/intel_hex.h"

namespace korvex {
namespace {
std::uint64_t endOf(const std::pair<const std::uint32_t, std::vector<std::uint8_t>>& run) {
  return std::uint64_t(run.first) + run.second.size();
}
}  // namespace

Status SparseImage::add(std::uint32_t address, std::span<const std::uint8_t> data) {
  if (data.empty()) return Status::ok();
  const std::uint64_t end = std::uint64_t(address) + data.size();
  // Runs that overlap or touch [address, end): from the one before address.
  auto it = runs_.upper_bound(address);
  if (it != runs_.begin() && endOf(*std::prev(it)) >= address) --it;
  // Check every overlapped byte before changing anything.
  for (auto check = it; check != runs_.end() && check->first <= end; ++check) {
    const std::uint64_t from = std::max<std::uint64_t>(check->first, address);
    const std::uint64_t to = std::min(endOf(*check), end);
    for (std::uint64_t a = from; a < to; ++a) {
      const std::uint8_t old = check->second[a - check->first];
      const std::uint8_t now = data[a - address];
      if (old != now) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "address 0x%08X already holds 0x%02X; this record gives it 0x%02X",
                      static_cast<unsigned>(a), old, now);
        return Status::invalidInput(text);
      }
    }
  }
  // Fast path: appending right after the last run.
  if (it != runs_.end() && endOf(*it) == address && std::next(it) == runs_.end()) {
    it->second.insert(it->second.end(), data.begin(), data.end());
    return Status::ok();
  }
  // General case: merge every touching run into one.
  std::uint32_t start = address;
  std::uint64_t stop = end;
  auto last = it;
  while (last != runs_.end() && last->first <= end) {
    start = std::min(start, last->first);
    stop = std::max(stop, endOf(*last));
    ++last;
  }
  std::vector<std::uint8_t> merged(static_cast<std::size_t>(stop - start));
  for (auto r = it; r != last; ++r)
    std::copy(r->second.begin(), r->second.end(), merged.begin() + (r->first - start));
  std::copy(data.begin(), data.end(), merged.begin() + (address - start));
  runs_.erase(it, last);
  runs_.emplace(start, std::move(merged));
  return Status::ok();
}

std::uint32_t SparseImage::highest() const {
  return static_cast<std::uint32_t>(endOf(*runs_.rbegin()) - 1);
}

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
  if (it != runs_.begin()) --it;
  for (; it != runs_.end() && it->first < end; ++it) {
    const std::uint64_t from = std::max<std::uint64_t>(it->first, address);
    const std::uint64_t to = std::min(endOf(*it), end);
    if (to > from) visit(*it, from, to);
  }
}

std::vector<std::uint8_t> SparseImage::slice(std::uint32_t address, std::size_t length,
                                             std::uint8_t fill) const {
  std::vector<std::uint8_t> out(length, fill);
  forEachOverlap(address, length, [&](const auto& run, std::uint64_t from, std::uint64_t to) {
    std::copy(run.second.begin() + (from - run.first), run.second.begin() + (to - run.first),
              out.begin() + (from - address));
  });
  return out;
}

std::size_t SparseImage::countIn(std::uint32_t address, std::size_t length) const {
  std::size_t n = 0;
  forEachOverlap(address, length, [&](const auto&, std::uint64_t from, std::uint64_t to) {
    n += static_cast<std::size_t>(to - from);
  });
  return n;
}

bool SparseImage::covers(std::uint32_t address, std::size_t length) const {
  if (length == 0) return true;
  auto it = runs_.upper_bound(address);
  if (it == runs_.begin()) return false;
  --it;
  return it->first <= address && endOf(*it) >= std::uint64_t(address) + length;
}

Status encodeIntelHex(const SparseImage& image, ByteSink& sink) {
  IntelHexEncoder encoder(sink, image.empty() ? 0 : image.lowest());
  for (const auto& [address, bytes] : image.runs()) {
    if (Status s = encoder.moveTo(address); !s) return s;
    if (Status s = encoder.add(bytes); !s) return s;
  }
  return encoder.finish();
}

}  // namespace korvex
