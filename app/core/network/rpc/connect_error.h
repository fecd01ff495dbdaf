#pragma once
// Reading the Connect protocol's error answers into ConnectError
// (core/utils/errors.h).
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/network/http/http_client.h"
#include "core/utils/errors.h"

namespace yosk::network {

// The code a response with this HTTP status and no Connect error body means.
ConnectCode connectCodeFromHttpStatus(int status);

// Reads a Connect error object ({"code","message","details"}). Gives nothing
// when the value is not such an object with a known code.
std::optional<ConnectError> connectErrorFromJson(const nlohmann::json& value);

// The same from JSON text, read with parseWireJson (http/wire_json.h).
std::optional<ConnectError> parseConnectErrorJson(std::string_view text);

// The error a stream's end-of-stream message carries, nothing for a clean
// end; its metadata is added to `trailers`. A message that is not a JSON
// object is an internal error.
std::optional<ConnectError> endStreamError(const std::string& payload, HttpHeaders& trailers);

}  // namespace yosk::network
