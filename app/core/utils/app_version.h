#pragma once
// The version this build reports to the service (registration, pairing and
// the published device state).
namespace yosk {

inline constexpr const char* kAppVersion = "0.17.1";

}  // namespace yosk
