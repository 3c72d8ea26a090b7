// Where encoders put their bytes. Encoders produce bytes in memory and hand
// them over in large chunks; a sink either keeps them (tests, small files)
// or writes them to an open file (see file_output.h).
#pragma once

#include <cstddef>
#include <string>

#include "model/status.h"

namespace korvex {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Status write(const char* data, std::size_t size) = 0;
};

class StringSink final : public ByteSink {
 public:
  StringSink() = default;
  // Room for `expected` bytes at once (an encoder that knows its size).
  explicit StringSink(std::size_t expected) { text.reserve(expected); }
  Status write(const char* data, std::size_t size) override {
    text.append(data, size);
    return Status::ok();
  }
  std::string text;
};

}  // namespace korvex
