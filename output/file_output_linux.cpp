// Files on POSIX systems: the atomic replacement and the chunked reader of
// output/file_output.h. The platform-free writers live in file_output.cpp.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "output/buffered_sink.h"
#include "output/file_output.h"

namespace korvex {
namespace {

std::string reason(int error) { return std::strerror(error); }

class FdSink final : public BufferedSink {
 public:
  FdSink(int fd, const std::filesystem::path& shownAs) : fd_(fd), shownAs_(shownAs) {}

 private:
  Status writeAll(const char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::ioError("cannot write " + quotedPath(utf8Of(shownAs_)) + ": " + reason(errno));
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return Status::ok();
  }

  int fd_;
  const std::filesystem::path& shownAs_;
};

}  // namespace

namespace {

Status writeFailure(const std::filesystem::path& target, int error) {
  return Status::ioError("cannot write " + quotedPath(utf8Of(target)) + ": " + reason(error));
}

// A temporary file that a signal must not leave behind: its folder's
// descriptor and its short name in that folder (relative names keep a long
// target path working: the temporary's full path may be longer than the
// target's, and past what the kernel takes).
volatile sig_atomic_t gPendingFolder = -1;
char gPendingName[64];

void removePendingTemp(int signal) {
  if (gPendingFolder >= 0) ::unlinkat(gPendingFolder, gPendingName, 0);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void watchSignals() {
  static const bool installed = [] {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction action {};
      if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_DFL) {
        action.sa_handler = removePendingTemp;
        ::sigaction(signal, &action, nullptr);
      }
    }
    return true;
  }();
  (void)installed;
}

void setPendingTemp(int folder, const std::string& name) {
  if (name.size() >= sizeof gPendingName) return;
  gPendingFolder = -1;
  std::memcpy(gPendingName, name.c_str(), name.size() + 1);
  gPendingFolder = folder;  // armed last
}

void clearPendingTemp() { gPendingFolder = -1; }

// As many links as the kernel follows in one path before it says ELOOP.
constexpr int kMaxLinkHops = 40;

// A temporary file in the target's folder: the folder's descriptor, its
// name there (empty while it has none) and its path for messages.
struct Temp {
  int folder = -1;
  std::string name;
  std::filesystem::path shown;
};

// Removes a temporary file that will not become the target; when it cannot
// be removed (an append-only folder, say), the text that says so, to add to
// the message of the failure.
std::string discardTemp(const Temp& temp) {
  clearPendingTemp();
  if (temp.name.empty() || ::unlinkat(temp.folder, temp.name.c_str(), 0) == 0 || errno == ENOENT) return "";
  const std::string left =
      "; the temporary file " + quotedPath(utf8Of(temp.shown / temp.name)) + " is left behind (" + reason(errno) + ")";
  // Where this process may not remove it, neither may its user.
  return left + (errno == EPERM || errno == EACCES ? ": whoever manages the folder can remove it" : ": delete it");
}

// Why a file cannot be made in, or renamed within, `folder`, and what to do.
std::string folderRefusal(int error, const std::filesystem::path& folder) {
  const std::string named = quotedPath(utf8Of(folder));
  switch (error) {
    case EACCES:
      return "you may not create files in the folder " + named + " (" + reason(error) + "); write to a folder of yours";
    case EROFS:
      return "the folder " + named + " is on a read-only file system; write to another folder";
    case ENOSPC:
    case EDQUOT:
      return reason(error) + "; make room, or write to another disk";
    default:
      return reason(error);
  }
}

// The folder's or file's append-only and immutable flags: with either, a
// file in it cannot be replaced. "" when they are clear or cannot be read.
std::string flagRefusal(const std::filesystem::path& path, bool folder) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return "";
  int flags = 0;
  const bool read = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  if (!read || !(flags & (FS_APPEND_FL | FS_IMMUTABLE_FL))) return "";
  const std::string named = quotedPath(utf8Of(path));
  if (flags & FS_IMMUTABLE_FL)
    return (folder ? "its folder " : "it ") + std::string(folder ? named + " is" : "is") +
           " immutable: nothing in it may change; write to another " + (folder ? "folder" : "name");
  return folder ? "its folder " + named +
                      " is append-only: files may be added to it but not replaced or removed; write to a new name"
                : "it is append-only: it may grow but not be replaced; write to another name";
}

Status withTemp(const Status& failure, const Temp& temp) {
  const std::string left = discardTemp(temp);
  return left.empty() ? failure : Status::ioError(failure.message() + left);
}

// ".korvex-" and six hex digits: short, hidden, and rarely taken.
std::string tempName() {
  char name[32];
  std::snprintf(name, sizeof name, ".korvex-%06x", static_cast<unsigned>((::random() ^ ::getpid()) & 0xFFFFFF));
  return name;
}

// Follows symbolic links to the file they name, so that replacing the file
// keeps the link. A dangling link names the file to create; a loop, or a
// longer chain than the kernel follows, names nothing (nullopt).
std::optional<std::filesystem::path> resolveLinks(const std::filesystem::path& target) {
  std::filesystem::path path = target;
  for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error)) return path;
    const std::filesystem::path next = std::filesystem::read_symlink(path, error);
    if (error) return path;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return std::nullopt;
}

// The descriptor a name stands for: /dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N (directly or through links). Opening such a name again
// would open the file behind the descriptor afresh (from its start, without
// the shell's append mode) and replacing it would replace that file; the
// descriptor itself is written instead, as `-o -` writes standard output.
std::optional<int> descriptorNamed(const std::filesystem::path& given) {
  std::filesystem::path path = given;
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd";
  for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::canonical(path.has_parent_path() ? path.parent_path() : ".", error);
    if (!error && (folder == own || folder == "/proc/self/fd" || folder == "/dev/fd")) {
      const std::string name = path.filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9)
        return std::nullopt;
      return std::stoi(name);
    }
    if (!std::filesystem::is_symlink(path, error)) return std::nullopt;
    const std::filesystem::path next = std::filesystem::read_symlink(path, error);
    if (error) return std::nullopt;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return std::nullopt;
}

// Devices, pipes and sockets take the bytes as they come: there is nothing
// to replace, and nothing to flush to a disk.
Status writeThrough(const std::filesystem::path& target, const ContentWriter& write, int fd, bool ownFd) {
  FdSink sink(fd, target);
  Status s = write(sink);
  if (s) s = sink.flush();
  if (ownFd && ::close(fd) != 0 && s) s = writeFailure(target, errno);
  return s;
}

// The folder's entry for the new file reaches the disk too.
Status syncFolder(int folder, const std::filesystem::path& target) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::ok();  // a folder we may not read: the rename stands
  const int rc = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (rc != 0 && error != EINVAL && error != EROFS) return writeFailure(target, error);
  return Status::ok();
}

// A descriptor, a device, a pipe or a socket named by `given` is written
// as it is (nullopt when the name is none of these).
std::optional<Status> writeSpecial(const std::filesystem::path& given, const std::string& givenText,
                                   const ContentWriter& write) {
  if (given == "-") return writeThrough("standard output", write, STDOUT_FILENO, false);
  if (const std::optional<int> fd = descriptorNamed(given)) {
    if (::fcntl(*fd, F_GETFD) < 0)
      return Status::ioError("cannot open " + quotedPath(givenText) + ": " + reason(errno));
    return writeThrough(given, write, *fd, false);
  }
  // The kernel follows every kind of link (also /dev/stdout's, which names
  // no path): what the name leads to decides how it is written.
  struct stat info {};
  if (::stat(given.c_str(), &info) != 0 ||
      !(S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)))
    return std::nullopt;
  const int fd = ::open(given.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return Status::ioError("cannot open " + quotedPath(givenText) + ": " + reason(errno));
  return writeThrough(given, write, fd, true);
}

// Why a regular file at `target` may not be replaced ("" when it may).
std::string replaceRefusal(const std::filesystem::path& target, const struct stat& old) {
  if (S_ISDIR(old.st_mode)) return "it is a folder; name a file to write (in it, or elsewhere)";
  if (!S_ISREG(old.st_mode)) return "";
  if (std::string flags = flagRefusal(target, false); !flags.empty()) return flags;
  if (::access(target.c_str(), W_OK) != 0)
    return errno == EACCES ? "you may not write to it (" + reason(errno) + "); write to another name" : reason(errno);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  if (std::string flags = flagRefusal(folder, true); !flags.empty()) return flags;
  // The new file would take this name only; the file's other names would
  // keep the old bytes, unnoticed.
  if (old.st_nlink > 1)
    return "it has " + std::to_string(old.st_nlink) +
           " hard links, which would keep the old bytes; remove the other links or write to another name";
  return "";
}

// An unnamed file where the file system can make one: a killed process
// leaves nothing. Otherwise a short hidden name, removed on a signal.
// Returns the descriptor, or -1 with `failure` set.
int openTemp(Temp& temp, const std::string& givenText, Status& failure) {
  int fd = ::openat(temp.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  watchSignals();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = tempName();
    fd = ::openat(temp.folder, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      temp.name = name;
      setPendingTemp(temp.folder, name);
      return fd;
    }
    if (errno != EEXIST) {
      failure = Status::ioError("cannot create " + quotedPath(givenText) + ": " + folderRefusal(errno, temp.shown));
      return -1;
    }
  }
  failure = Status::ioError("cannot create " + quotedPath(givenText) + ": no free name");
  return -1;
}

// Gives an unnamed temporary a short name in its folder, so that it can be
// renamed over the target (a name cannot be linked over an existing one).
Status nameTemp(Temp& temp, int fd, const std::string& givenText) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  watchSignals();  // from here a name exists, which a signal that can be caught removes
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = tempName();
    if (::linkat(AT_FDCWD, self.c_str(), temp.folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp.name = name;
      setPendingTemp(temp.folder, name);
      return Status::ok();
    }
    if (errno != EEXIST)
      return Status::ioError("cannot create " + quotedPath(givenText) + ": " + folderRefusal(errno, temp.shown));
  }
  return Status::ioError("cannot create " + quotedPath(givenText) + ": no free name");
}

// Keeps the owner and group of the file being replaced where this process
// may (root may; anyone may keep a group of their own), then its mode
// (after the owner: a change of owner clears the set-id bits). A new file
// gets the mode a newly created file gets. The note says what could not be
// kept ("" when all was).
Status keepOwnership(int fd, const struct stat* old, const std::filesystem::path& given, const std::string& givenText,
                     std::string& note) {
  mode_t mode = 0;
  if (old) {
    mode = old->st_mode & 07777;
    if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
      const bool groupKept = ::fchown(fd, static_cast<uid_t>(-1), old->st_gid) == 0;
      struct stat now {};  // root keeps both; others keep their own files and groups
      const std::string user = "user " + std::to_string(old->st_uid), group = "group " + std::to_string(old->st_gid);
      if (::fstat(fd, &now) == 0 && now.st_uid != old->st_uid)
        note = quotedPath(givenText) + " now belongs to you: its owner (" + user + (groupKept ? "" : ", " + group) +
               ") could not be kept";
      else if (!groupKept)
        note = quotedPath(givenText) + " now has your group: its group (" + group + ") could not be kept";
    }
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) return writeFailure(given, errno);
  return Status::ok();
}

}  // namespace

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The lock beside a target: ".NAME.korvex-lock" in its folder, held with
// flock while the target is checked and replaced, and removed by its
// holder. A writer that finds the name leading to another file than the one
// it locked (its holder removed it meanwhile) locks afresh.
class ReplaceLock {
 public:
  // `folder` is the target's folder, kept open here for as long as the lock.
  ReplaceLock(int folder, const std::filesystem::path& target)
      : folder_(::fcntl(folder, F_DUPFD_CLOEXEC, 0)), name_("." + target.filename().string() + ".korvex-lock") {}
  ReplaceLock(const ReplaceLock&) = delete;
  ReplaceLock& operator=(const ReplaceLock&) = delete;
  ~ReplaceLock() {
    if (fd_ >= 0) {
      ::unlinkat(folder_, name_.c_str(), 0);
      ::close(fd_);
    }
    if (folder_ >= 0) ::close(folder_);
  }
  // False when another writer held it for all of kLockWaitSeconds. A folder
  // that takes no lock file is written without one.
  bool take() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kLockWaitSeconds);
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
      if (folder_ < 0) return true;
      fd_ = ::openat(folder_, name_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd_ < 0) return true;
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        struct stat held {
        }, named{};
        if (::fstat(fd_, &held) == 0 && ::fstatat(folder_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
          return true;
      }
      ::close(fd_);
      fd_ = -1;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(pause);
    }
  }

 private:
  int folder_;
  std::string name_;
  int fd_ = -1;
};

bool isStandardOutput(const std::string& target) {
  if (target == "-") return true;
  struct stat out {
  }, named{};
  if (::fstat(STDOUT_FILENO, &out) != 0) return false;
  const std::filesystem::path given = pathFromUtf8(target);
  if (const std::optional<int> fd = descriptorNamed(given)) {
    if (*fd == STDOUT_FILENO) return true;
    if (::fstat(*fd, &named) != 0) return false;
  } else if (::stat(given.c_str(), &named) != 0) {
    return false;
  }
  return named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

FileState fileState(const std::string& path) {
  struct stat info {};
  if (::stat(pathFromUtf8(path).c_str(), &info) != 0) return {};
  const auto size = static_cast<std::uint64_t>(info.st_size);
  return {true,
          static_cast<std::uint64_t>(info.st_dev),
          static_cast<std::uint64_t>(info.st_ino),
          size,
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
          S_ISREG(info.st_mode) && size <= kPrintedSize ? contentPrint(path) : 0};
}

Status writeFileAtomically(const std::string& givenText, const ContentWriter& write) {
  const std::filesystem::path given = pathFromUtf8(givenText);
  if (given.filename().empty() && given != "-")
    return Status::ioError("cannot create " + quotedPath(givenText) + ": no file name given");
  if (std::optional<Status> special = writeSpecial(given, givenText, write)) return *special;
  const std::optional<std::filesystem::path> resolved = resolveLinks(given);
  if (!resolved) return Status::ioError("cannot replace " + quotedPath(givenText) + ": " + reason(ELOOP));
  const std::filesystem::path& target = *resolved;
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (const std::string refusal = exists ? replaceRefusal(target, old) : ""; !refusal.empty())
    return Status::ioError("cannot replace " + quotedPath(givenText) + ": " + refusal);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  // The folder is reached through a descriptor that needs no right to read
  // it (a drop-box folder takes files it will not list).
  Temp temp{::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), "", folder};
  if (temp.folder < 0)
    return Status::ioError("cannot create " + quotedPath(givenText) + ": " + folderRefusal(errno, folder));
  auto finish = [&](Status s) {
    ::close(temp.folder);
    return s;
  };
  Status failure = Status::ok();
  const int fd = openTemp(temp, givenText, failure);
  if (fd < 0) return finish(failure);
  const bool unnamed = temp.name.empty();
  auto abandon = [&](const Status& s) {
    ::close(fd);
    return finish(withTemp(s, temp));
  };
  FdSink sink(fd, given);
  if (Status s = write(sink); !s) return abandon(s);
  if (Status s = sink.flush(); !s) return abandon(s);
  if (::fdatasync(fd) != 0)  // the data and the size, before the rename
    return abandon(writeFailure(given, errno));
  std::string note;
  if (Status s = keepOwnership(fd, exists ? &old : nullptr, given, givenText, note); !s) return abandon(s);
  // The target as it was read, if it was.
  const FileState* seen = guardedState(givenText);
  if (seen && fileState(givenText) != *seen) return abandon(changedMeanwhile(givenText));
  // A new file is linked in under its name at once (where no file has taken
  // the name meanwhile): no temporary name is ever seen, and an append-only
  // folder, which lets names be added but not renamed, takes it too.
  if (unnamed && !exists) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), temp.folder, target.filename().c_str(), AT_SYMLINK_FOLLOW) == 0) {
      if (::close(fd) != 0) return finish(writeFailure(given, errno));
      Status synced = syncFolder(temp.folder, given);
      return finish(synced && !note.empty() ? Status::okWithNote(note) : synced);
    }
    if (errno != EEXIST)
      return abandon(Status::ioError("cannot create " + quotedPath(givenText) + ": " + folderRefusal(errno, folder)));
  }
  // A new file linked in above cannot take another writer's place (the link
  // fails when the name is taken); a replacement is made one writer at a
  // time, the target checked again under the lock.
  ReplaceLock lock(temp.folder, target);
  if (!lock.take())
    return abandon(Status::ioError("cannot replace " + quotedPath(givenText) + ": another writer has held it for " +
                                   std::to_string(kLockWaitSeconds) + " s (its lock ." + target.filename().string() +
                                   ".korvex-lock); nothing was written"));
  if (seen && fileState(givenText) != *seen) return abandon(changedMeanwhile(givenText));
  if (unnamed)
    if (Status s = nameTemp(temp, fd, givenText); !s) return abandon(s);
  if (::close(fd) != 0) return finish(withTemp(writeFailure(given, errno), temp));
  if (::renameat(temp.folder, temp.name.c_str(), temp.folder, target.filename().c_str()) != 0)
    return finish(withTemp(
        Status::ioError("cannot replace " + quotedPath(givenText) + ": " + folderRefusal(errno, folder)), temp));
  clearPendingTemp();
  Status synced = syncFolder(temp.folder, given);
  return finish(synced && !note.empty() ? Status::okWithNote(note) : synced);
}

Status readFileChunks(const std::string& source, std::size_t chunkSize,
                      const std::function<Status(std::string_view)>& onChunk) {
  // "-" is standard input, read from where it stands and left open.
  const bool standardInput = isStandardInput(source);
  const int fd = standardInput ? ::dup(STDIN_FILENO) : ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::ioError("cannot open " + inputName(source) + ": " + reason(errno));
  // A buffer no larger than the file (a page more, to see its end in one
  // read), and not cleared: every byte is written by read() before use.
  std::size_t size = chunkSize;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const std::size_t page = 4096;
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    if (fileSize < chunkSize) size = static_cast<std::size_t>((fileSize / page + 1) * page);
  }
  const std::unique_ptr<char[]> buffer(new char[size]);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), size);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return Status::ioError("cannot read " + inputName(source) + ": " + reason(error));
    }
    if (n == 0) break;
    if (Status s = onChunk(std::string_view(buffer.get(), static_cast<std::size_t>(n))); !s) {
      ::close(fd);
      return s.isStopped() ? Status::ok() : s;
    }
  }
  ::close(fd);
  return Status::ok();
}

Status appendLine(const std::string& path, std::string_view line) {
  std::string text(line);
  text += '\n';
  const int fd = ::open(pathFromUtf8(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Status::ioError("cannot open " + quotedPath(path) + " to append to it: " + reason(errno));
  ssize_t n = 0;
  do {
    n = ::write(fd, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  const int writeError = n < 0 ? errno : 0;
  const bool synced = n >= 0 && ::fdatasync(fd) == 0;
  const int syncError = synced ? 0 : errno;
  ::close(fd);
  if (n < 0) return Status::ioError("cannot append to " + quotedPath(path) + ": " + reason(writeError));
  if (static_cast<std::size_t>(n) != text.size())
    return Status::ioError("cannot append to " + quotedPath(path) + ": only " + std::to_string(n) + " of " +
                           std::to_string(text.size()) + " bytes were written (is the disk full?)");
  if (!synced) return Status::ioError("cannot flush " + quotedPath(path) + ": " + reason(syncError));
  return Status::ok();
}

}  // namespace korvex
