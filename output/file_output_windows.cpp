// Files on Windows: the atomic replacement and the chunked reader of
// output/file_output.h, the twin of file_output_linux.cpp. Paths arrive as
// UTF-8 and go to the wide (W) calls; every file is binary.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "output/buffered_sink.h"
#include "output/file_output.h"

namespace korvex {
namespace {

// Asks for the UTF-8 size first, then converts into a string of exactly that size. The length is
// passed explicitly, so no terminating null ends up in the result; a failed or empty conversion
// gives n = 0 and an empty string.
std::string narrow(const wchar_t* text, int length) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
  return out;
}

// The system's own sentence for an error, in UTF-8, without its full stop.
std::string reason(DWORD error) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores a pointer to its own buffer here, hence
  // the cast of &text below, and that buffer has to go back through LocalFree.
  wchar_t* text = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // A code without a system message leaves length 0 and text null, so the result is for example
  // "error 1234".
  std::string out = length ? narrow(text, static_cast<int>(length)) : "error " + std::to_string(error);
  if (text) ::LocalFree(text);
  // System messages end in a full stop and a line break. "Access is denied.\r\n" becomes "Access
  // is denied", which fits inside a longer sentence.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out;
}

// Borrows the handle and never closes it; whoever made the sink closes the handle, and calls
// flush() before that so that buffered bytes still reach it.
class HandleSink final : public BufferedSink {
 public:
  HandleSink(HANDLE handle, const std::string& shownAs) : handle_(handle), shownAs_(shownAs) {}

 private:
  // WriteFile counts in a DWORD and may take fewer bytes than offered, so the loop advances by
  // what was really written. A size of 3 GiB goes out as at least three calls of up to 0x40000000
  // bytes.
  Status writeAll(const char* data, std::size_t size) override {
    while (size > 0) {
      const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!::WriteFile(handle_, data, chunk, &written, nullptr))
        return Status::ioError("cannot write " + shownAs_ + ": " + reason(::GetLastError()));
      data += written;
      size -= written;
    }
    return Status::ok();
  }

  HANDLE handle_;
  std::string shownAs_;
};

// Devices and pipes (NUL, COM1, a named pipe) take the bytes as they come.
Status writeThrough(HANDLE handle, const std::string& shownAs, const ContentWriter& write) {
  // The flush runs only after a successful write. On failure, bytes already sent stay sent, as
  // there is no temporary file to throw away here; the handle stays open for the caller.
  HandleSink sink(handle, shownAs);
  Status s = write(sink);
  if (s) s = sink.flush();
  return s;
}

// An existing device or pipe (NUL, COM1, a named pipe) named by `wideTarget`
// is written as it is (nullopt when the name is none of these).
std::optional<Status> writeSpecial(const std::wstring& wideTarget, DWORD attributes, const std::string& given,
                                   const ContentWriter& write) {
  if (attributes == INVALID_FILE_ATTRIBUTES && wideTarget.rfind(L"\\\\.\\", 0) != 0) return std::nullopt;
  // OPEN_EXISTING neither creates nor truncates, so an ordinary file opened just to learn its type
  // keeps its content.
  const HANDLE existing = ::CreateFileW(wideTarget.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<Status> written;
  const DWORD type = ::GetFileType(existing);
  // For a file on disk `written` stays empty, and the handle is closed before the caller goes on
  // to replace that file; it was opened without FILE_SHARE_DELETE and would stand in the way of
  // the move.
  if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) written = writeThrough(existing, quotedPath(given), write);
  ::CloseHandle(existing);
  return written;
}

// A new file beside the target, under a name no other file has; its handle,
// or INVALID_HANDLE_VALUE with `failure` set.
HANDLE createTemp(const std::filesystem::path& target, const std::string& given, std::wstring& temp, Status& failure) {
  // The same folder means the same volume, which the final move needs, since it is not allowed to
  // fall back to copying. A bare "out.txt" has no parent path and uses ".".
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(L".");
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    // The name takes 20 characters and a terminator, so 40 is enough. The attempt number is mixed
    // in so that a retry within the same clock tick still gets a different name.
    wchar_t name[40];
    ::swprintf(
        name, 40, L".korvex-%08lx.tmp",
        static_cast<unsigned long>((::GetTickCount() * 2654435761u) ^ ::GetCurrentProcessId() ^ (attempt << 20)));
    temp = (folder / name).wstring();
    // CREATE_NEW fails on an existing name instead of overwriting it, and share mode 0 keeps
    // others from opening the file while it is being filled.
    const HANDLE handle =
        ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    // Only a taken name is worth another attempt; anything else, such as a missing folder, is
    // reported at once.
    if (::GetLastError() != ERROR_FILE_EXISTS) {
      failure = Status::ioError("cannot create " + quotedPath(given) + ": " + reason(::GetLastError()));
      return INVALID_HANDLE_VALUE;
    }
  }
  failure = Status::ioError("cannot create " + quotedPath(given) + ": no free name");
  return INVALID_HANDLE_VALUE;
}

// The lock beside a target: ".NAME.korvex-lock" in its folder, opened for
// this writer alone and deleted by the system when it is closed, also when
// the writer dies.
class ReplaceLock {
 public:
  // For "dir\out.txt" the lock is "dir\.out.txt.korvex-lock", so writers of different files in one
  // folder do not wait for each other.
  explicit ReplaceLock(const std::filesystem::path& target)
      : path_(((target.has_parent_path() ? target.parent_path() : std::filesystem::path(L".")) /
               (L"." + target.filename().wstring() + L".korvex-lock"))
                  .wstring()) {}
  ReplaceLock(const ReplaceLock&) = delete;
  ReplaceLock& operator=(const ReplaceLock&) = delete;
  ~ReplaceLock() {
    // Closing is what releases the lock and removes its file. The handle is still invalid when
    // take() failed or went on without a lock.
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  // False when another writer held it for all of kLockWaitSeconds. A folder
  // that takes no lock file is written without one.
  bool take() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kLockWaitSeconds);
    // The pauses run 1, 2, 4, 8, 16, 32 and then 50 ms each. The deadline is checked after an
    // attempt, so at least one is made, and the last pause may run slightly past it.
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
      // Share mode 0 is the lock itself: while one handle is open, a second open fails with a
      // sharing violation.
      handle_ = ::CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (handle_ != INVALID_HANDLE_VALUE) return true;
      const DWORD error = ::GetLastError();
      // True therefore means "go on", not "the lock is held": with any other error handle_ stays
      // invalid.
      if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(pause);
    }
  }

 private:
  std::wstring path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace

// Compares volume serial number and file index instead of names, so another spelling of the path
// or a hard link to the redirected output is recognised too.
bool isStandardOutput(const std::string& target) {
  if (target == "-") return true;
  BY_HANDLE_FILE_INFORMATION out{}, named{};
  const HANDLE standard = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (standard == INVALID_HANDLE_VALUE || !standard || !::GetFileInformationByHandle(standard, &out)) return false;
  // Asking for attributes only, with full sharing, works while others have the file open;
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all.
  const HANDLE handle = ::CreateFileW(pathFromUtf8(target).wstring().c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool same = ::GetFileInformationByHandle(handle, &named) &&
                    named.dwVolumeSerialNumber == out.dwVolumeSerialNumber &&
                    named.nFileIndexHigh == out.nFileIndexHigh && named.nFileIndexLow == out.nFileIndexLow;
  ::CloseHandle(handle);
  return same;
}

bool isFolder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(pathFromUtf8(path).wstring().c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would count
  // as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A path that cannot be opened or queried gives a default FileState, so a missing file also has a
// state that writeFileAtomically can compare.
FileState fileState(const std::string& path) {
  const HANDLE handle = ::CreateFileW(pathFromUtf8(path).wstring().c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(handle, &info);
  ::CloseHandle(handle);
  if (!known) return {};
  // The system returns the size in two 32-bit halves: high 1 and low 5 make 4294967301.
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  const bool regular = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  // The values are positional and must keep the order FileState expects. The content is read only
  // for a file of at most kPrintedSize bytes; folders and larger files get 0.
  return {true,
          info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
          size,
          static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                    info.ftLastWriteTime.dwLowDateTime),
          regular && size <= kPrintedSize ? contentPrint(path) : 0};
}

// The content goes to a temporary file first and the target is touched only by the final move, so
// a failure before that leaves the old file as it was. Standard output, devices and pipes are
// written directly and have no such protection.
Status writeFileAtomically(const std::string& given, const ContentWriter& write) {
  if (given == "-") return writeThrough(::GetStdHandle(STD_OUTPUT_HANDLE), "standard output", write);
  const std::filesystem::path target = pathFromUtf8(given);
  // A path ending in a separator, such as "dir\", has no file name, and there would be nothing to
  // name the new file or its lock after.
  if (target.filename().empty()) return Status::ioError("cannot create " + quotedPath(given) + ": no file name given");
  const std::wstring wideTarget = target.wstring();

  // A read-only file is not replaced (as a file one may not write on POSIX).
  const DWORD attributes = ::GetFileAttributesW(wideTarget.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return Status::ioError("cannot replace " + quotedPath(given) +
                           ": it is a folder; name a file to write (in it, or elsewhere)");
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return Status::ioError("cannot replace " + quotedPath(given) + ": " + reason(ERROR_ACCESS_DENIED));
  if (std::optional<Status> special = writeSpecial(wideTarget, attributes, given, write)) return *special;

  std::wstring temp;
  Status failure = Status::ok();
  const HANDLE handle = createTemp(target, given, temp, failure);
  if (handle == INVALID_HANDLE_VALUE) return failure;
  // Usable only while the handle is open. It closes before deleting, because the file was opened
  // without sharing and could not be deleted otherwise.
  auto abandon = [&](Status s) {
    ::CloseHandle(handle);
    ::DeleteFileW(temp.c_str());
    return s;
  };
  HandleSink sink(handle, quotedPath(given));
  if (Status s = write(sink); !s) return abandon(s);
  if (Status s = sink.flush(); !s) return abandon(s);
  if (!::FlushFileBuffers(handle))  // the data, before the new file takes the name
    return abandon(Status::ioError("cannot write " + quotedPath(given) + ": " + reason(::GetLastError())));
  if (!::CloseHandle(handle)) {
    // Saved first, since DeleteFileW may overwrite the last error.
    const DWORD error = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    return Status::ioError("cannot write " + quotedPath(given) + ": " + reason(error));
  }
  // From here to the new name, one writer at a time; the target as it was
  // read, if it was.
  ReplaceLock lock(target);
  // Taken only after the content is complete, so slow producers do not hold up other writers;
  // `lock` lives until the function returns and so covers the move as well.
  if (!lock.take()) {
    ::DeleteFileW(temp.c_str());
    return Status::ioError("cannot replace " + quotedPath(given) + ": another writer has held it for " +
                           std::to_string(kLockWaitSeconds) + " s (its lock ." + utf8Of(target.filename()) +
                           ".korvex-lock); nothing was written");
  }
  // Without a guarded state there is nothing to compare. The check sits after the lock, so that
  // another writer holding the same lock cannot replace the target between the comparison and the
  // move.
  if (const FileState* seen = guardedState(given); seen && fileState(given) != *seen) {
    ::DeleteFileW(temp.c_str());
    return changedMeanwhile(given);
  }
  if (!::MoveFileExW(temp.c_str(), wideTarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    return Status::ioError("cannot replace " + quotedPath(given) + ": " + reason(error));
  }
  return Status::ok();
}

Status readFileChunks(const std::string& source, std::size_t chunkSize,
                      const std::function<Status(std::string_view)>& onChunk) {
  // "-" is standard input, read from where it stands and left open.
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (isStandardInput(source)) {
    // The duplicate shares the read position with standard input, and the CloseHandle calls below
    // close only the duplicate.
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_INPUT_HANDLE), ::GetCurrentProcess(), &handle, 0,
                           FALSE, DUPLICATE_SAME_ACCESS))
      return Status::ioError("cannot open " + inputName(source) + ": " + reason(::GetLastError()));
  } else {
    handle = ::CreateFileW(pathFromUtf8(source).wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE)
    return Status::ioError("cannot open " + inputName(source) + ": " + reason(::GetLastError()));
  // A buffer no larger than the file (a page more, to see its end in one read).
  std::size_t size = chunkSize;
  LARGE_INTEGER fileSize{};
  // Only a file on disk has a size known beforehand; pipes and consoles keep the full chunkSize.
  if (::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileSizeEx(handle, &fileSize)) {
    const std::uint64_t page = 4096, bytes = static_cast<std::uint64_t>(fileSize.QuadPart);
    // 10000 bytes give (2 + 1) * 4096 = 12288, and exactly 4096 give 8192, so the buffer always
    // exceeds the file. Rounding up can make it larger than chunkSize: 4500 bytes with a chunkSize
    // of 5000 give 8192.
    if (bytes < chunkSize) size = static_cast<std::size_t>((bytes / page + 1) * page);
  }
  const std::unique_ptr<char[]> buffer(new char[size]);
  const DWORD request = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(handle, buffer.get(), request, &n, nullptr)) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(handle);
      if (error == ERROR_BROKEN_PIPE) return Status::ok();  // the writer of a pipe has finished
      return Status::ioError("cannot read " + inputName(source) + ": " + reason(error));
    }
    // Zero bytes mark the end, so an empty source never reaches onChunk.
    if (n == 0) break;
    // The view points into the one buffer that the next read overwrites; onChunk must copy
    // whatever it wants to keep. A stopped status is its way to end early, and counts as success.
    if (Status s = onChunk(std::string_view(buffer.get(), n)); !s) {
      ::CloseHandle(handle);
      return s.isStopped() ? Status::ok() : s;
    }
  }
  ::CloseHandle(handle);
  return Status::ok();
}

// Line and newline go out in a single write, so that lines appended by several processes do not
// get split between text and newline.
Status appendLine(const std::string& path, std::string_view line) {
  std::string text(line);
  text += '\n';
  // Appending only (no FILE_WRITE_DATA): every write goes to the end.
  const HANDLE handle = ::CreateFileW(pathFromUtf8(path).wstring().c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return Status::ioError("cannot open " + quotedPath(path) + " to append to it: " + reason(::GetLastError()));
  DWORD n = 0;
  // Each error code is fetched right after its call, before FlushFileBuffers or CloseHandle can
  // change it.
  const bool wrote = ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  const DWORD writeError = wrote ? 0 : ::GetLastError();
  // Skipped when the write failed; flushError is then meaningless, which is why the write error is
  // tested first below.
  const bool flushed = wrote && ::FlushFileBuffers(handle);
  const DWORD flushError = flushed ? 0 : ::GetLastError();
  ::CloseHandle(handle);
  if (!wrote) return Status::ioError("cannot append to " + quotedPath(path) + ": " + reason(writeError));
  if (n != text.size())
    return Status::ioError("cannot append to " + quotedPath(path) + ": only " + std::to_string(n) + " of " +
                           std::to_string(text.size()) + " bytes were written (is the disk full?)");
  if (!flushed) return Status::ioError("cannot flush " + quotedPath(path) + ": " + reason(flushError));
  return Status::ok();
}

}  // namespace korvex
