#pragma once
// The one error the host screens receive from a coordinator operation: a
// kind the setup wizard maps by position onto its issues, and the error that
// was classified (none for the constant refusals an operation raises itself).
//
// Pure; classification never throws.
#include <exception>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/async/future.h"

namespace yosk::playback_host {

// The order is part of the contract: the setup controller maps by position.
enum class HostPresentationFailureKind {
  authenticationDenied,
  networkUnavailable,
  rateLimited,
  quotaExceeded,
  outputUnavailable,
  recoveryRequired,
  customerMismatch,
  unsupported,
  unknown,
};

std::string_view hostPresentationFailureKindName(HostPresentationFailureKind kind);

class HostPresentationFailure : public std::runtime_error {
 public:
  explicit HostPresentationFailure(HostPresentationFailureKind kind, std::exception_ptr cause = nullptr);
  HostPresentationFailureKind kind() const noexcept { return kind_; }
  const std::exception_ptr& cause() const noexcept { return cause_; }

 private:
  HostPresentationFailureKind kind_;
  std::exception_ptr cause_;
};

// Socket, HTTP, TLS and time-out errors, and Connect errors whose cause is
// (recursively) one of them.
bool isHostNetworkFailure(const std::exception_ptr& error);

HostPresentationFailureKind classifyHostPresentationFailure(const std::exception_ptr& error) noexcept;

// A HostPresentationFailure unchanged; any other error as the failure of its
// classified kind with the error as its cause.
std::exception_ptr asHostPresentationFailure(const std::exception_ptr& error);

// Runs an operation's guarded body: its failure reaches the caller as a
// HostPresentationFailure (see asHostPresentationFailure).
template <class T, class F>
async::Future<T> guardHostPresentation(F body) {
  std::exception_ptr failure;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await body();
      co_return;
    } else {
      co_return co_await body();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  std::rethrow_exception(asHostPresentationFailure(failure));
}

}  // namespace yosk::playback_host
