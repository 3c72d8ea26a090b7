// A small result type for the core and the output layer: they return
// results and never print or exit. Only the front ends turn a failure into
// an exit code or a message box.
#pragma once

#include <string>
#include <utility>

namespace korvex {

class Status {
 public:
  enum class Code { Ok, InvalidInput, IoError, Cancelled, Stopped };

  static Status ok() { return Status(); }
  // Done, with something the user should know (an owner that could not be
  // kept, say): message() holds it.
  static Status okWithNote(std::string note) { return Status(Code::Ok, std::move(note)); }
  static Status invalidInput(std::string message) { return Status(Code::InvalidInput, std::move(message)); }
  static Status ioError(std::string message) { return Status(Code::IoError, std::move(message)); }
  // The user stopped the work; nothing was changed.
  static Status cancelled(std::string message) { return Status(Code::Cancelled, std::move(message)); }
  // A reader that has what it wants ends the reading: no failure. Whoever
  // does the reading (readFileChunks) turns it into ok; anywhere else it
  // stops the work as a failure would.
  static Status stopped() { return Status(Code::Stopped, {}); }
  bool isStopped() const { return code_ == Code::Stopped; }

  bool isOk() const { return code_ == Code::Ok; }
  explicit operator bool() const { return isOk(); }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  Status() = default;
  Status(Code code, std::string message) : code_(code), message_(std::move(message)) {}

  Code code_ = Code::Ok;
  std::string message_;
};

// A value, or the Status that says why there is none.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}            // NOLINT(google-explicit-constructor): a value is a result
  Result(Status failure) : status_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)
  explicit operator bool() const { return status_.isOk(); }
  const Status& status() const { return status_; }
  const T& value() const { return value_; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }

 private:
  T value_{};
  Status status_ = Status::ok();
};

}  // namespace korvex
