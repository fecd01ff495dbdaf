#pragma once
// The error every RPC call fails with: a Connect code, the service's message,
// its details, and (for failures below the protocol) the error that caused it.
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace yosk::network {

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

// The protocol's wire name ("deadline_exceeded").
std::string_view connectCodeName(ConnectCode code);
std::optional<ConnectCode> connectCodeFromName(std::string_view name);
// The code a response with this HTTP status and no Connect error body means.
ConnectCode connectCodeFromHttpStatus(int status);

struct ConnectErrorDetail {
  std::string type;   // fully qualified message name
  std::string value;  // the message's binary encoding
};

class ConnectError : public std::runtime_error {
 public:
  ConnectError(ConnectCode code, std::string message, std::vector<ConnectErrorDetail> details = {},
               std::exception_ptr cause = nullptr);

  ConnectCode code() const noexcept { return code_; }
  // The message as the service sent it (what() adds the code in front).
  const std::string& rawMessage() const noexcept { return message_; }
  const std::vector<ConnectErrorDetail>& details() const noexcept { return details_; }
  // The lower-level failure this error wraps, when there is one.
  std::exception_ptr cause() const noexcept { return cause_; }

 private:
  ConnectCode code_;
  std::string message_;
  std::vector<ConnectErrorDetail> details_;
  std::exception_ptr cause_;
};

// Parses a Connect error object ({"code","message","details"}) as JSON text.
// Gives nothing when the text is not such an object with a known code.
std::optional<ConnectError> parseConnectErrorJson(std::string_view text);

}  // namespace yosk::network
