#include "output/file_output.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "output/intel_hex.h"

namespace korvex {
namespace {

std::string reason(int error) { return std::strerror(error); }

// Gathers small writes (a record at a time) into large system calls.
class FdSink final : public ByteSink {
 public:
  FdSink(int fd, const std::filesystem::path& shownAs) : fd_(fd), shownAs_(shownAs) {
    buffer_.reserve(kBufferSize);
  }
  Status write(const char* data, std::size_t size) override {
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
    const Status s = writeAll(buffer_.data(), buffer_.size());
    buffer_.clear();
    return s;
  }

 private:
  static constexpr std::size_t kBufferSize = 256 * 1024;

  Status writeAll(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::ioError("cannot write " + quotedPath(shownAs_) + ": " + reason(errno));
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return Status::ok();
  }

 private:
  int fd_;
  const std::filesystem::path& shownAs_;
  std::vector<char> buffer_;
};

}  // namespace

std::string quotedPath(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

Status writeFileAtomically(const std::filesystem::path& target, const ContentWriter& write) {
  if (target.filename().empty())
    return Status::ioError("cannot create " + quotedPath(target) + ": no file name given");
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string pattern = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return Status::ioError("cannot create " + quotedPath(target) + ": " + reason(errno));
  const std::filesystem::path temp(name.data());

  auto abandon = [&](Status s) {
    ::close(fd);
    ::unlink(temp.c_str());
    return s;
  };
  FdSink sink(fd, target);
  if (Status s = write(sink); !s) return abandon(s);
  if (Status s = sink.flush(); !s) return abandon(s);
#ifdef __APPLE__
  if (::fsync(fd) != 0)
#else
  if (::fdatasync(fd) != 0)  // the data and the size, before the rename
#endif
    return abandon(Status::ioError("cannot write " + quotedPath(target) + ": " + reason(errno)));
  // mkstemp creates the file 0600: keep the mode of the file being replaced,
  // or give it the mode a newly created file would get.
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0) {
    ::fchmod(fd, old.st_mode & 07777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return Status::ioError("cannot write " + quotedPath(target) + ": " + reason(error));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return Status::ioError("cannot replace " + quotedPath(target) + ": " + reason(error));
  }
  return Status::ok();
}

Status writeBinaryFile(const std::filesystem::path& target,
                       std::span<const std::uint8_t> bytes) {
  return writeFileAtomically(target, [&](ByteSink& sink) {
    return sink.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  });
}

Status writeIntelHexFile(const std::filesystem::path& target,
                         std::span<const std::uint8_t> bytes, std::uint32_t base) {
  return writeFileAtomically(target, [&](ByteSink& sink) {
    IntelHexEncoder encoder(sink, base);
    if (Status s = encoder.add(bytes); !s) return s;
    return encoder.finish();
  });
}

Status readFileChunks(const std::filesystem::path& source, std::size_t chunkSize,
                      const std::function<Status(std::string_view)>& onChunk) {
  const int fd = ::open(source.c_str(), O_RDONLY);
  if (fd < 0) return Status::ioError("cannot open " + quotedPath(source) + ": " + reason(errno));
  std::vector<char> buffer(chunkSize);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return Status::ioError("cannot read " + quotedPath(source) + ": " + reason(error));
    }
    if (n == 0) break;
    if (Status s = onChunk(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !s) {
      ::close(fd);
      return s;
    }
  }
  ::close(fd);
  return Status::ok();
}

Status readWholeFile(const std::filesystem::path& source, std::string& out) {
  out.clear();
  return readFileChunks(source, 1 << 16, [&](std::string_view chunk) {
    out.append(chunk);
    return Status::ok();
  });
}

}  // namespace korvex
