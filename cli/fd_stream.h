// Standard output as korvex-ob writes it: buffered, and remembering why a
// write failed, so that the failure can be reported with its reason.
#pragma once

#include <streambuf>

namespace korvex::cli {

class FdStreamBuf final : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd);
  ~FdStreamBuf() override;
  FdStreamBuf(const FdStreamBuf&) = delete;
  FdStreamBuf& operator=(const FdStreamBuf&) = delete;

  // The errno of the first failed write; 0 while all went well.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool drain();

  int fd_;
  int error_ = 0;
  char buffer_[64 * 1024];
};

}  // namespace korvex::cli
