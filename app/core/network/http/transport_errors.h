#pragma once
// Failures below the RPC protocol, raised by the HTTP client backends. Callers
// classify them by type (transport_failure.h), never by parsing the text.
#include <optional>
#include <stdexcept>
#include <string>

namespace yosk::network {

// The connection could not be made or broke: host lookup, refusal, reset.
class SocketError : public std::runtime_error {
 public:
  explicit SocketError(const std::string& message, std::optional<int> osErrorCode = std::nullopt,
                       std::string osMessage = {})
      : std::runtime_error(message), osErrorCode_(osErrorCode), osMessage_(std::move(osMessage)) {}
  std::optional<int> osErrorCode() const noexcept { return osErrorCode_; }
  const std::string& osMessage() const noexcept { return osMessage_; }

 private:
  std::optional<int> osErrorCode_;
  std::string osMessage_;
};

// The peer broke the HTTP protocol (bad framing, a body cut short).
class HttpProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Any TLS failure.
class TlsError : public std::runtime_error {
 public:
  explicit TlsError(const std::string& message, std::string osMessage = {})
      : std::runtime_error(message), osMessage_(std::move(osMessage)) {}
  // The TLS library's own text (its verification errors), when it gave one.
  const std::string& osMessage() const noexcept { return osMessage_; }
  virtual const char* kind() const noexcept { return "TlsException"; }

 private:
  std::string osMessage_;
};

// The handshake failed, for example because the peer's certificate was rejected.
class TlsHandshakeError : public TlsError {
 public:
  using TlsError::TlsError;
  const char* kind() const noexcept override { return "HandshakeException"; }
};

}  // namespace yosk::network
