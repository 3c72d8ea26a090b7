// Digests of bytes, for records of what was written and checked: SHA-256
// (FIPS 180-4) and CRC-32 (the IEEE 802.3 / zlib polynomial, reflected),
// both fed in pieces.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "output/byte_sink.h"

namespace korvex {

class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // The digest as 64 lower-case hex digits; the object is spent.
  std::string hex();

 private:
  void block(const unsigned char* p);
  std::array<std::uint32_t, 8> h_;
  std::array<unsigned char, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;
};

class Crc32 {
 public:
  void update(std::string_view bytes);
  std::uint32_t value() const { return ~crc_; }
  // "0x" and 8 upper-case hex digits.
  std::string hex() const;

 private:
  std::uint32_t crc_ = 0xFFFFFFFF;
};

std::string sha256Hex(std::string_view bytes);

// A sink that digests what passes through it on the way to `next`.
class DigestingSink final : public ByteSink {
 public:
  explicit DigestingSink(ByteSink& next) : next_(next) {}
  Status write(const char* data, std::size_t size) override {
    sha256.update({data, size});
    crc32.update({data, size});
    bytes += size;
    return next_.write(data, size);
  }
  Sha256 sha256;
  Crc32 crc32;
  std::uint64_t bytes = 0;

 private:
  ByteSink& next_;
};

}  // namespace korvex
