// The file layers' sink: gathers small writes (a record at a time) into
// large system calls. Each platform supplies writeAll().
#pragma once

#include <vector>

#include "output/byte_sink.h"

namespace korvex {

class BufferedSink : public ByteSink {
 public:
  BufferedSink() { buffer_.reserve(kBufferSize); }
  Status write(const char* data, std::size_t size) final {
    // A large block (a HEX encoder's full buffer) goes out as it is, rather
    // than being copied once more.
    if (buffer_.empty() && size >= kBufferSize / 4) return writeAll(data, size);
    if (buffer_.size() + size <= kBufferSize) {
      buffer_.insert(buffer_.end(), data, data + size);
      return Status::ok();
    }
    if (Status s = flush(); !s) return s;
    if (size < kBufferSize) {
      buffer_.insert(buffer_.end(), data, data + size);
      return Status::ok();
    }
    return writeAll(data, size);
  }
  Status flush() {
    Status s = writeAll(buffer_.data(), buffer_.size());
    buffer_.clear();
    return s;
  }

 protected:
  // Writes every byte, or says why not.
  virtual Status writeAll(const char* data, std::size_t size) = 0;

 private:
  static constexpr std::size_t kBufferSize = std::size_t{256} * 1024;
  std::vector<char> buffer_;
};

}  // namespace korvex
