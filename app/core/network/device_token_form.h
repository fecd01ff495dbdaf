#pragma once
#include <string>
#include <string_view>

#include "core/utils/errors.h"

namespace yosk::network {

// The fixed prefix of the service's device tokens (three lower-case letters
// and an underscore). The service fixes it; this is the one place it lives.
inline constexpr std::string_view kDeviceTokenPrefix = "ydt_";

// The prefix, at least one more character, no white space at either end.
bool isDeviceTokenForm(std::string_view token);

// Checks a bearer proof: non-empty and without surrounding white space.
const std::string& requireBearerProof(const std::string& proof);

}  // namespace yosk::network
