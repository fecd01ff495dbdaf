#pragma once
// Reading the Connect protocol's error answers into ConnectError
// (core/utils/errors.h).
#include <optional>
#include <string_view>

#include "core/utils/errors.h"

namespace yosk::network {

// The code a response with this HTTP status and no Connect error body means.
ConnectCode connectCodeFromHttpStatus(int status);

// Parses a Connect error object ({"code","message","details"}) as JSON text.
// Gives nothing when the text is not such an object with a known code.
std::optional<ConnectError> parseConnectErrorJson(std::string_view text);

}  // namespace yosk::network
