#pragma once
// The shared answers about a failed call: worth retrying, and which kind of
// network fault it was.
#include <exception>

namespace yosk::network {

enum class TransportFailureKind { dnsFailure, tlsHandshakeFailed, certificateInvalid, connectFailed, timedOut, other };

const char* transportFailureKindName(TransportFailureKind kind);

bool isRetryableTransportError(const std::exception_ptr& error);
TransportFailureKind classifyTransportFailure(const std::exception_ptr& error);

}  // namespace yosk::network
