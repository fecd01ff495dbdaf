#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace yosk::network {

// Standard Base64 (RFC 4648 alphabet); padding is optional on input.
// Gives nothing for any other character or an impossible length.
std::optional<std::string> decodeBase64(std::string_view text);
std::string encodeBase64(std::string_view bytes);

}  // namespace yosk::network
