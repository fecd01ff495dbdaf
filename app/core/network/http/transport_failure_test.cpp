/*
 * Runs one table of errors through both isRetryableTransportError and classifyTransportFailure.
 * Each row holds an error and the two answers expected for it, so a new error type or code is
 * covered by adding a row.
 */
#include "core/network/http/transport_failure.h"

#include <gtest/gtest.h>

#include "core/network/http/transport_errors.h"
#include "core/utils/errors.h"

namespace yosk::network {
namespace {

// Stores the error under its static type E, the type the catch clauses later match on. It is also
// used inside ConnectError to build causes.
template <typename E>
std::exception_ptr err(E e) {
  return std::make_exception_ptr(std::move(e));
}

struct Case {
  const char* name;
  std::exception_ptr error;
  bool retryable;
  TransportFailureKind kind;
};

TEST(TransportFailure, ClassificationTable) {
  using K = TransportFailureKind;
  // In the row with nested causes, the outer unavailable alone makes the error retryable, while
  // the kind is found by going through unknown to the SocketError; its code 111 is not a listed
  // lookup code and "refused" is no lookup word, so the result is connectFailed. The row "other
  // TLS error" has "Certificate" in its message but gives tlsHandshakeFailed, because only a
  // TlsHandshakeError has its text searched.
  const Case cases[] = {
      {"unavailable wrapping a Windows DNS socket error",
       err(ConnectError(ConnectCode::unavailable, "x", err(SocketError("Connection failed", 11001)))), true,
       K::dnsFailure},
      {"unknown without cause", err(ConnectError(ConnectCode::unknown, "x")), true, K::other},
      {"internal", err(ConnectError(ConnectCode::internal, "x")), true, K::other},
      {"deadline exceeded wrapping a time-out",
       err(ConnectError(ConnectCode::deadlineExceeded, "x", err(TimeoutError()))), true, K::timedOut},
      {"unauthenticated", err(ConnectError(ConnectCode::unauthenticated, "x")), false, K::other},
      {"permission denied", err(ConnectError(ConnectCode::permissionDenied, "x")), false, K::other},
      {"not found", err(ConnectError(ConnectCode::notFound, "x")), false, K::other},
      {"canceled", err(ConnectError(ConnectCode::canceled, "x")), false, K::other},
      {"invalid argument", err(ConnectError(ConnectCode::invalidArgument, "x")), false, K::other},
      {"nested causes are followed",
       err(ConnectError(ConnectCode::unavailable, "a", err(ConnectError(ConnectCode::unknown, "b", err(SocketError("refused", 111)))))),
       true, K::connectFailed},
      {"time-out", err(TimeoutError()), true, K::timedOut},
      {"host lookup message with an unlisted code", err(SocketError("Failed host lookup: 'api.example'", 99)), true,
       K::dnsFailure},
      {"EAI code 8", err(SocketError("whatever", 8)), true, K::dnsFailure},
      {"code 1", err(SocketError("x", 1)), true, K::dnsFailure},
      {"code 7", err(SocketError("x", 7)), true, K::dnsFailure},
      {"unknown host wording", err(SocketError("Unknown host")), true, K::dnsFailure},
      {"name or service not known", err(SocketError("Name or service not known")), true, K::dnsFailure},
      {"nodename nor servname", err(SocketError("nodename nor servname provided")), true, K::dnsFailure},
      {"refused connection", err(SocketError("Connection refused", 111)), true, K::connectFailed},
      {"handshake with certificate verification text",
       err(TlsHandshakeError("Handshake error", "CERTIFICATE_VERIFY_FAILED: unable to get local issuer")), true,
       K::certificateInvalid},
      {"handshake without it", err(TlsHandshakeError("Handshake error", "wrong version number")), true,
       K::tlsHandshakeFailed},
      {"other TLS error", err(TlsError("Certificate store unreadable")), true, K::tlsHandshakeFailed},
      {"HTTP protocol error", err(HttpProtocolError("Connection closed before full header was received")), true,
       K::other},
      {"plain runtime error", err(std::runtime_error("boom")), false, K::other},
      {"format error", err(FormatError("bad")), false, K::other},
  };
  // The checks do not stop the loop, so one run reports every row that fails, each by its name.
  for (const auto& c : cases) {
    EXPECT_EQ(isRetryableTransportError(c.error), c.retryable) << c.name;
    EXPECT_EQ(classifyTransportFailure(c.error), c.kind)
        << c.name << ": got " << transportFailureKindName(classifyTransportFailure(c.error));
  }
}

}  // namespace
}  // namespace yosk::network
