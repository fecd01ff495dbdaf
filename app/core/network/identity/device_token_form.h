#pragma once
#include <string>
#include <string_view>

#include "core/utils/credential_prefixes.h"
#include "core/utils/errors.h"

namespace yosk::network {

using ::yosk::kDeviceTokenPrefix;

// The prefix, at least one more character, no white space at either end.
bool isDeviceTokenForm(std::string_view token);

// Checks a bearer proof: non-empty and without surrounding white space.
const std::string& requireBearerProof(const std::string& proof);

}  // namespace yosk::network
