/*
 * Sorts an arbitrary exception into one of the fixed failure kinds by rethrowing it and catching
 * by type. asHostPresentationFailure passes its own failure type through and hands everything else
 * to classifyHostPresentationFailure, which asks isHostNetworkFailure first and only then looks at
 * store, provisioning and Connect errors. The classifier never yields outputUnavailable or
 * customerMismatch; those kinds exist only where a HostPresentationFailure is raised with them
 * directly.
 */
#include "features/playback_host/application/host_presentation_failure.h"

#include <string>

#include "core/network/http/transport_errors.h"
#include "core/utils/errors.h"
#include "features/playback_host/data/provisioning_exceptions.h"
#include "features/playback_host/data/secure_provisioning_operation_store.h"

namespace yosk::playback_host {

std::string_view hostPresentationFailureKindName(HostPresentationFailureKind kind) {
  switch (kind) {
    case HostPresentationFailureKind::authenticationDenied: return "authenticationDenied";
    case HostPresentationFailureKind::networkUnavailable: return "networkUnavailable";
    case HostPresentationFailureKind::rateLimited: return "rateLimited";
    case HostPresentationFailureKind::quotaExceeded: return "quotaExceeded";
    case HostPresentationFailureKind::outputUnavailable: return "outputUnavailable";
    case HostPresentationFailureKind::recoveryRequired: return "recoveryRequired";
    case HostPresentationFailureKind::customerMismatch: return "customerMismatch";
    case HostPresentationFailureKind::unsupported: return "unsupported";
    case HostPresentationFailureKind::unknown: return "unknown";
  }
  // Reached only by a value outside the enumerators; with no default case, a compiler can still
  // warn about an unhandled new one.
  return "unknown";
}

// The what() text carries the kind alone; details of the original error are reachable only through
// cause().
HostPresentationFailure::HostPresentationFailure(HostPresentationFailureKind kind, std::exception_ptr cause)
    : std::runtime_error("Host operation failed: " + std::string(hostPresentationFailureKindName(kind))),
      kind_(kind),
      cause_(std::move(cause)) {}

bool isHostNetworkFailure(const std::exception_ptr& error) {
  // Also ends the recursion below: a Connect error without a cause is not a network failure by
  // this test.
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const network::SocketError&) {
    return true;
  } catch (const network::HttpProtocolError&) {
    return true;
  } catch (const network::TlsError&) {
    return true;
  } catch (const TimeoutError&) {
    return true;
  } catch (const ConnectError& e) {
    return isHostNetworkFailure(e.cause());
  } catch (...) {
    return false;
  }
}

HostPresentationFailureKind classifyHostPresentationFailure(const std::exception_ptr& error) noexcept {
  using Kind = HostPresentationFailureKind;
  if (!error) return Kind::unknown;
  try {
    // Must come before the Connect cases: an unauthenticated Connect error caused by a
    // TimeoutError is networkUnavailable, not authenticationDenied.
    if (isHostNetworkFailure(error)) return Kind::networkUnavailable;
    std::rethrow_exception(error);
  } catch (const ProvisioningOperationStoreException&) {
    return Kind::recoveryRequired;
  } catch (const ProvisioningRecoveryRequiredException&) {
    return Kind::recoveryRequired;
  } catch (const ModernProvisioningUnsupportedException&) {
    return Kind::unsupported;
  } catch (const ConnectError& e) {
    switch (e.code()) {
      case ConnectCode::unauthenticated:
      case ConnectCode::permissionDenied:
        return Kind::authenticationDenied;
      case ConnectCode::resourceExhausted:
        // One code covers both rate and device limits, so the exact message text decides; any
        // other wording falls through to unknown.
        if (e.message() == "device: provisioning rate limited" || e.message() == "device: too many pairing attempts")
          return Kind::rateLimited;
        if (e.message() == "device: zone at device limit") return Kind::quotaExceeded;
        return Kind::unknown;
      case ConnectCode::unavailable:
      case ConnectCode::deadlineExceeded:
        return Kind::networkUnavailable;
      case ConnectCode::unimplemented:
        return Kind::unsupported;
      default:
        return Kind::unknown;
    }
  } catch (...) {
    return Kind::unknown;
  }
}

// The error must not be null, because std::rethrow_exception requires a real exception.
std::exception_ptr asHostPresentationFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const HostPresentationFailure&) {
    // Returning the same pointer keeps nested guards from wrapping a failure twice.
    return error;
  } catch (...) {
  }
  return std::make_exception_ptr(HostPresentationFailure(classifyHostPresentationFailure(error), error));
}

}  // namespace yosk::playback_host
