#pragma once
// Starting the program when the user signs in: whether this platform offers
// it, what the desktop reports, and the failure of a change.
#include <exception>
#include <optional>
#include <stdexcept>

namespace yosk::settings {

enum class OsAutostartUnavailableReason { mobileHost, macOsTooOld };

struct OsAutostartCapability {
  std::optional<OsAutostartUnavailableReason> reason;  // none: available
  bool available() const { return !reason; }
  bool operator==(const OsAutostartCapability&) const = default;
};

enum class OsAutostartStatus {
  enabled,
  disabled,
  // The entry is there but the desktop has switched it off.
  requiresApproval,
};

struct OsAutostartState {
  OsAutostartCapability capability;
  OsAutostartStatus status = OsAutostartStatus::disabled;
  OsAutostartState withStatus(OsAutostartStatus next) const { return {capability, next}; }
  bool operator==(const OsAutostartState&) const = default;
};

// what(): "OsAutostartFailure(attempted: true, cause: <cause>)".
class OsAutostartFailure : public std::runtime_error {
 public:
  OsAutostartFailure(bool attempted, std::exception_ptr cause);
  bool attempted() const noexcept { return attempted_; }
  const std::exception_ptr& cause() const noexcept { return cause_; }

 private:
  bool attempted_;
  std::exception_ptr cause_;
};

}  // namespace yosk::settings
