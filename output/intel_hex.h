// Intel HEX, as we write and read it.
//
// Every line is ':' + bytes as upper-case "%02X" pairs + CR LF:
//   count (1) | offset (2, high byte first) | type (1) | data (count) | checksum (1)
// The checksum is 0 minus the 8-bit sum of all other bytes of the record.
//
// Written record types: 04 extended linear address (bits 31..16 of the
// address, offset 0), 00 data (up to 32 bytes), 01 end of file
// (":00000001FF"). A 04 record opens the first segment and each new 64 KiB
// segment that the running address enters; no data record straddles a
// segment boundary, so every offset + count stays within its segment.
// Data records hold 32 bytes each, counted from the run's start address (or
// from the segment boundary for a run that crosses one); a run's last record
// may be shorter.
//
// Read record types: 00, 01, 02 (extended segment address: data wraps within
// its 64 KiB segment), 04 (extended linear address: data that runs past
// offset 0xFFFF continues into the next segment), and 03 and 05 (start
// addresses: checked, and handed to whoever asks for them). Digits of either
// case, CR LF or LF line ends. The offset field of 01, 02, 03, 04 and 05
// records must be 0000. Every fault is reported with its line number.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/status.h"
#include "output/byte_sink.h"

namespace korvex {

// A start-address record (type 03: CS:IP, type 05: a 32-bit entry point) as
// a file holds it, so that it can be written again unchanged.
struct StartRecord {
  std::uint8_t type = 0x05;
  std::array<std::uint8_t, 4> data{};
  bool operator==(const StartRecord&) const = default;
};

// Streams records into a sink through a fixed buffer: memory does not grow
// with the data.
class IntelHexEncoder {
 public:
  IntelHexEncoder(ByteSink& sink, std::uint32_t address);
  ~IntelHexEncoder();
  IntelHexEncoder(const IntelHexEncoder&) = delete;
  IntelHexEncoder& operator=(const IntelHexEncoder&) = delete;

  // Appends bytes at the running address.
  Status add(std::span<const std::uint8_t> data);
  // Ends the current run; the next bytes start a new run at `address`.
  Status moveTo(std::uint32_t address);
  // Writes a start-address record (after the data, before the end).
  Status addStartRecord(const StartRecord& start);
  // Writes the end-of-file record and flushes. Call exactly once.
  Status finish();

 private:
  Status emitRecord(const std::uint8_t* data, std::size_t count);
  Status flushPending();
  Status flushBuffer();
  void putRecord(std::uint8_t type, std::uint16_t offset, const std::uint8_t* data, std::size_t count);

  ByteSink& sink_;
  std::uint64_t address_;  // address of the next byte; may reach 2^32
  std::uint8_t pending_[32];
  std::size_t pendingCount_ = 0;
  bool haveSegment_ = false;
  std::uint32_t segment_ = 0;  // bits 31..16 of the last 04 record
  char* buffer_;
  std::size_t used_ = 0;
};

// The whole file in memory, for small images and tests; nullopt when the
// data would run past address 0xFFFFFFFF.
std::optional<std::string> encodeIntelHex(std::span<const std::uint8_t> data, std::uint32_t base);

// Receives each data record's bytes at their absolute address. A non-ok
// status stops the parse; the parser adds the place to its message.
using HexDataHandler = std::function<Status(std::uint32_t address, std::span<const std::uint8_t>)>;

class IntelHexParser {
 public:
  // `source` names the input in messages ("opt.hex:3: ..."). A failure of
  // `onData` is told at its line; its Status::stopped() is passed on as it
  // is (the reading ends, see readFileChunks).
  IntelHexParser(std::string source, HexDataHandler onData);

  // Start-address records go here (by default they are checked and dropped).
  void onStartRecord(std::function<void(const StartRecord&)> handler) { onStart_ = std::move(handler); }

  // Checks only what places data: data records' digits and checksums are
  // not read, and their bytes are handed over as zeros, records that follow
  // on from one another joined (up to 64 KiB at a time). For a quick first
  // pass that needs the addresses alone; a later full pass finds any fault.
  void addressesOnly() { addressesOnly_ = true; }

  // One line without its line end (a trailing CR is allowed).
  Status parseLine(std::string_view line);
  // Feeds any amount of text; lines may be split across calls.
  Status feed(std::string_view text);
  // Checks that the end-of-file record was seen; flushes a last line that
  // had no line end.
  Status finish();

 private:
  Status fail(const std::string& what) const;
  // The data callback's failure at this line; its stop as it is.
  Status passOn(const Status& fromData) const;
  Status digitFault(std::string_view digits) const;
  Status deliver(std::uint16_t offset, std::span<const std::uint8_t> data);
  Status apply(std::uint8_t type, std::uint16_t offset, std::span<const std::uint8_t> data);
  Status joinRun(std::uint16_t offset, std::size_t count);
  Status flushRun();

  std::string source_;
  HexDataHandler onData_;
  std::function<void(const StartRecord&)> onStart_;
  std::size_t line_ = 0;
  bool ended_ = false;
  bool addressesOnly_ = false;
  std::uint64_t runFrom_ = 0, runTo_ = 0;  // addressesOnly: joined records not yet handed over
  bool linear_ = true;                     // last extended address record was 04 (or none)
  std::uint32_t upper_ = 0;                // 04: bits 31..16; 02: segment base (value * 16)
  std::string partial_;
};

// Parses a whole text.
Status parseIntelHex(std::string_view text, const std::string& source, const HexDataHandler& onData);

}  // namespace korvex
