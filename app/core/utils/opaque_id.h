#pragma once
// Opaque identifiers (player, host, zone, branch, customer, operation and
// binding ids): `^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$` over the whole text.
#include <string>
#include <string_view>

namespace yosk::utils {

bool isOpaqueId(std::string_view text);

// Returns the text when it is an opaque identifier; otherwise raises
// FormatError "<name> must be a safe opaque identifier".
std::string requireOpaqueId(std::string_view text, std::string_view name);

}  // namespace yosk::utils
