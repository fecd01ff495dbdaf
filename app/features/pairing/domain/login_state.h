#pragma once
// The account sign-in flow's values: the sign-in's result, the branches and
// zones offered, and the screen's state.
#include <optional>
#include <string>
#include <vector>

namespace yosk::pairing {

struct LoginResult {
  std::string accessToken;
  std::string customerId;
};

struct BranchOption {
  std::string branchId;
  std::string branchName;
  bool operator==(const BranchOption&) const = default;
};

struct ZoneOption {
  std::string zoneId;
  std::string zoneName;
  std::string branchId;
  bool operator==(const ZoneOption&) const = default;
};

enum class LoginStatus {
  idle,
  submitting,
  selectingBranch,
  selectingZone,
  namingDevice,
  emptyZones,
  registering,
  success,
  error
};

inline constexpr const char* kDefaultDeviceName = "Yosk Player (windows)";
// The message of a registration into a zone at its device limit.
inline constexpr const char* kZoneFull = "zoneFull";

struct LoginState {
  LoginStatus status = LoginStatus::idle;
  std::vector<BranchOption> branches;
  std::vector<ZoneOption> zones;
  std::string selectedZoneId;
  std::string deviceName;
  bool canChooseAnotherZone = false;
  std::optional<std::string> errorMessage;

  // Keeps every other field; always replaces the message.
  LoginState copyWith(LoginStatus nextStatus, std::optional<std::string> nextError = std::nullopt) const {
    LoginState next = *this;
    next.status = nextStatus;
    next.errorMessage = std::move(nextError);
    return next;
  }
  bool operator==(const LoginState&) const = default;
};

}  // namespace yosk::pairing
