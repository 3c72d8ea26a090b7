// Bytes at 32-bit addresses, kept as sorted pieces that never overlap. Giving
// an address a second, different byte is an error; the same byte again is
// accepted (some writers repeat records). Records in rising order gather
// into one piece per run; records in any other order cost O(log n) each, and
// memory in proportion to the bytes plus a small overhead per piece.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "model/status.h"
#include "output/byte_sink.h"
#include "output/intel_hex.h"

namespace korvex {

class SparseImage {
 public:
  Status add(std::uint32_t address, std::span<const std::uint8_t> data);
  // A run of `length` bytes is about to start at `address` (a first pass
  // over the file knows its ranges): its piece is made that large at once,
  // rather than grown (and twice the size at worst).
  void expect(std::uint32_t address, std::size_t length) { expected_[address] = length; }

  bool empty() const { return runs_.empty(); }
  std::uint32_t lowest() const { return runs_.begin()->first; }
  // Address of the last byte held.
  std::uint32_t highest() const;
  std::size_t byteCount() const;
  // address -> bytes from there on, in address order; adjacent pieces are
  // not merged (see coalescedRuns).
  const std::map<std::uint32_t, std::vector<std::uint8_t>>& runs() const { return runs_; }
  // The runs of adjacent bytes, merged: for comparisons.
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> coalescedRuns() const;

  // Bytes [address, address + length) with gaps set to `fill`.
  std::vector<std::uint8_t> slice(std::uint32_t address, std::size_t length, std::uint8_t fill) const;
  // True when every byte of [address, address + length) is held.
  bool covers(std::uint32_t address, std::size_t length) const;
  // How many bytes of [address, address + length) are held.
  std::size_t countIn(std::uint32_t address, std::size_t length) const;

 private:
  template <typename Visit>
  void forEachOverlap(std::uint32_t address, std::size_t length, Visit visit) const;

  std::map<std::uint32_t, std::vector<std::uint8_t>> runs_;
  std::map<std::uint32_t, std::size_t> expected_;
};

// Every run as Intel HEX records at its own address, then the start-address
// records (kept from an input file), then the end record.
Status encodeIntelHex(const SparseImage& image, ByteSink& sink, std::span<const StartRecord> starts = {});

}  // namespace korvex
