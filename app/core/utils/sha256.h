#pragma once
// SHA-256 of a byte string, for digests written into documents and compared
// as text.
#include <string>
#include <string_view>

namespace yosk::utils {

// Lower-case hexadecimal, 64 digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace yosk::utils
