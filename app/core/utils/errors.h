#pragma once
// Error types with fixed English messages. Callers classify failures by type,
// never by parsing the text.
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace yosk {

// A broken invariant: an operation called in a state that does not allow it.
class StateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A caller passed a value outside what the operation accepts. The message
// never carries the value itself when it may be secret.
class ArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
  // `name` is the argument; `value` describes the offending value and must
  // stay empty when the value may be secret. what() is the message alone.
  ArgumentError(std::string name, const std::string& message,
                std::optional<std::string> value = std::nullopt)
      : std::invalid_argument(message), name_(std::move(name)), value_(std::move(value)) {}
  const std::string& name() const noexcept { return name_; }
  const std::optional<std::string>& value() const noexcept { return value_; }

 private:
  std::string name_;
  std::optional<std::string> value_;
};

// Input that does not have the required form (text, JSON, wire bytes).
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An operation did not finish in its allotted time; the work may go on.
class TimeoutError : public std::runtime_error {
 public:
  TimeoutError() : std::runtime_error("Timed out") {}
  using std::runtime_error::runtime_error;
};

// A failure reported by the platform (a host channel, the OS) with its code.
class PlatformError : public std::runtime_error {
 public:
  PlatformError(std::string code, const std::string& message)
      : std::runtime_error(message), code_(std::move(code)) {}
  const std::string& code() const noexcept { return code_; }

 private:
  std::string code_;
};

}  // namespace yosk
