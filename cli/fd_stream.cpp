/*
 * Gathers output in a fixed buffer and hands it to write() when the buffer fills, on a flush and
 * on destruction. The first failure is kept; from then on pending bytes are dropped and overflow
 * and sync report failure.
 */
#include "cli/fd_stream.h"

#include <unistd.h>

#include <cerrno>

namespace korvex::cli {

FdStreamBuf::FdStreamBuf(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }

FdStreamBuf::~FdStreamBuf() { drain(); }

bool FdStreamBuf::drain() {
  const char* data = pbase();
  std::size_t size = static_cast<std::size_t>(pptr() - pbase());
  setp(buffer_, buffer_ + sizeof buffer_);
  if (error_) return false;
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    // write() may take only part of the data, so the loop continues with the rest.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int FdStreamBuf::sync() { return drain() ? 0 : -1; }

}  // namespace korvex::cli
