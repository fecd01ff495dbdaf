#pragma once
// The prefixes of the credentials the service issues (three lower-case
// letters and an underscore). The service fixes them; this is the one place
// they live, for the token checks, the log redaction and the host.
#include <string_view>

namespace yosk {

inline constexpr std::string_view kDeviceTokenPrefix = "ydt_";
inline constexpr std::string_view kInstallationKeyPrefix = "yik_";

}  // namespace yosk
