#pragma once
// Error types with fixed English messages. Callers classify failures by type,
// never by parsing the text.
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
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

// The status codes of the Connect protocol, with their wire names
// ("failed_precondition") in connectCodeName.
enum class ConnectCode {
  canceled = 1,
  unknown = 2,
  invalidArgument = 3,
  deadlineExceeded = 4,
  notFound = 5,
  alreadyExists = 6,
  permissionDenied = 7,
  resourceExhausted = 8,
  failedPrecondition = 9,
  aborted = 10,
  outOfRange = 11,
  unimplemented = 12,
  internal = 13,
  unavailable = 14,
  dataLoss = 15,
  unauthenticated = 16,
};

inline constexpr std::string_view kConnectCodeNames[] = {
    "",          "canceled",       "unknown",        "invalid_argument", "deadline_exceeded", "not_found",
    "already_exists", "permission_denied", "resource_exhausted", "failed_precondition", "aborted",
    "out_of_range", "unimplemented", "internal", "unavailable", "data_loss", "unauthenticated"};

constexpr std::string_view connectCodeName(ConnectCode code) {
  return kConnectCodeNames[static_cast<int>(code)];
}

constexpr std::optional<ConnectCode> connectCodeFromName(std::string_view name) {
  for (int i = 1; i <= 16; ++i) {
    if (kConnectCodeNames[i] == name) return static_cast<ConnectCode>(i);
  }
  return std::nullopt;
}

// A failed RPC: the service's answer (or the protocol's reading of a failed
// exchange) with its Connect code and message. `cause` is the lower-level
// error behind it, when there is one (a socket or TLS failure).
class ConnectError : public std::runtime_error {
 public:
  ConnectError(ConnectCode code, std::string message, std::exception_ptr cause = nullptr)
      : std::runtime_error("[" + std::string(connectCodeName(code)) + "] " + message),
        code_(code),
        message_(std::move(message)),
        cause_(std::move(cause)) {}
  ConnectCode code() const noexcept { return code_; }
  // The message without the code prefix that what() carries.
  const std::string& message() const noexcept { return message_; }
  const std::exception_ptr& cause() const noexcept { return cause_; }

 private:
  ConnectCode code_;
  std::string message_;
  std::exception_ptr cause_;
};

}  // namespace yosk
