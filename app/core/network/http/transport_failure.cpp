/*
 * Answers two separate questions about a stored exception: whether the call is worth retrying, and
 * what kind of network fault it was. Both functions rethrow the exception and let the catch
 * clauses pick by type. For a ConnectError they differ: the retry answer comes from its code, the
 * kind from its cause.
 */
#include "core/network/http/transport_failure.h"
#include "core/utils/ascii.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/network/http/transport_errors.h"
#include "core/utils/errors.h"

namespace yosk::network {
namespace {

// A listed code is enough by itself; with another code, or none, the message text decides.
bool isDnsFailure(const SocketError& error) {
  if (auto code = error.osErrorCode(); code && (*code == 1 || *code == 7 || *code == 8 || *code == 11001)) {
    return true;
  }
  const std::string text = asciiLower(error.what());
  for (const char* word : {"lookup", "unknown host", "not known", "nodename nor servname"}) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

const char* transportFailureKindName(TransportFailureKind kind) {
  switch (kind) {
    case TransportFailureKind::dnsFailure: return "dnsFailure";
    case TransportFailureKind::tlsHandshakeFailed: return "tlsHandshakeFailed";
    case TransportFailureKind::certificateInvalid: return "certificateInvalid";
    case TransportFailureKind::connectFailed: return "connectFailed";
    case TransportFailureKind::timedOut: return "timedOut";
    case TransportFailureKind::other: return "other";
  }
  // Reached only for a value outside the enumerators.
  return "other";
}

bool isRetryableTransportError(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const SocketError&) {
    return true;
  } catch (const HttpProtocolError&) {
    return true;
  } catch (const TlsError&) {
    return true;
  } catch (const TimeoutError&) {
    return true;
  } catch (const ConnectError& e) {
    // The cause is not looked at: a canceled call is not retried even when it wraps a SocketError.
    switch (e.code()) {
      case ConnectCode::unavailable:
      case ConnectCode::deadlineExceeded:
      case ConnectCode::internal:
      case ConnectCode::unknown: return true;
      default: return false;
    }
  } catch (...) {
    return false;
  }
}

TransportFailureKind classifyTransportFailure(const std::exception_ptr& error) {
  if (!error) return TransportFailureKind::other;
  try {
    std::rethrow_exception(error);
  } catch (const ConnectError& e) {
    // Follows the chain of causes down to the first error that is not a ConnectError; a chain
    // without one gives other.
    return e.cause() ? classifyTransportFailure(e.cause()) : TransportFailureKind::other;
  } catch (const TimeoutError&) {
    return TransportFailureKind::timedOut;
  } catch (const SocketError& e) {
    return isDnsFailure(e) ? TransportFailureKind::dnsFailure : TransportFailureKind::connectFailed;
  } catch (const TlsHandshakeError& e) {
    const std::string text = asciiLower(std::string(e.kind()) + ": " + e.what() + " " + e.osMessage());
    return text.find("cert") != std::string::npos ? TransportFailureKind::certificateInvalid
                                                   : TransportFailureKind::tlsHandshakeFailed;
  } catch (const TlsError&) {
    return TransportFailureKind::tlsHandshakeFailed;
  } catch (...) {
    return TransportFailureKind::other;
  }
}

}  // namespace yosk::network
