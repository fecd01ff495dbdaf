/*
 * Turns error answers into ConnectError values, from an HTTP status, a JSON error object or the
 * last message of a stream. The parsers give nothing when the input is no usable error, which
 * leaves the fallback to the caller; endStreamError makes that choice itself, since there nothing
 * means success.
 */
#include "core/network/rpc/connect_error.h"

#include <nlohmann/json.hpp>

#include "core/network/http/wire_json.h"

namespace yosk::network {

ConnectCode connectCodeFromHttpStatus(int status) {
  switch (status) {
    case 400: return ConnectCode::internal;
    case 401: return ConnectCode::unauthenticated;
    case 403: return ConnectCode::permissionDenied;
    case 404: return ConnectCode::unimplemented;
    case 429:
    case 502:
    case 503:
    case 504: return ConnectCode::unavailable;
    default: return ConnectCode::unknown;
  }
}

std::optional<ConnectError> connectErrorFromJson(const nlohmann::json& json) {
  if (!json.is_object()) return std::nullopt;
  auto codeIt = json.find("code");
  if (codeIt == json.end() || !codeIt->is_string()) return std::nullopt;
  auto code = connectCodeFromName(codeIt->get_ref<const std::string&>());
  if (!code) return std::nullopt;
  std::string message;
  // The code alone decides whether this is an error; a missing or non-string message just stays
  // empty.
  if (auto it = json.find("message"); it != json.end() && it->is_string()) message = it->get<std::string>();
  // "details" are not read by this app.
  return ConnectError(*code, std::move(message));
}

std::optional<ConnectError> parseConnectErrorJson(std::string_view text) {
  auto json = parseWireJson(text);
  if (!json) return std::nullopt;
  return connectErrorFromJson(*json);
}

std::optional<ConnectError> endStreamError(const std::string& payload, HttpHeaders& trailers) {
  auto json = parseWireJson(payload);
  if (!json || !json->is_object()) return ConnectError(ConnectCode::internal, "Malformed end-of-stream message");
  // Metadata is read before the error, so the trailers are filled for a failed stream too. Entries
  // of another shape are skipped and do not fail the call.
  if (auto it = json->find("metadata"); it != json->end() && it->is_object()) {
    for (const auto& [key, values] : it->items()) {
      if (!values.is_array()) continue;
      for (const auto& value : values) {
        if (value.is_string()) trailers.add(key, value.get<std::string>());
      }
    }
  }
  auto it = json->find("error");
  // A missing or null "error" is the clean end.
  if (it == json->end() || it->is_null()) return std::nullopt;
  if (auto error = connectErrorFromJson(*it)) return *error;
  // An error is present but has no known code. It must still fail the stream:
  // {"code":"weird","message":"m"} becomes unknown with the message "m", and a non-object becomes
  // unknown with an empty message.
  std::string message;
  if (it->is_object()) {
    if (auto m = it->find("message"); m != it->end() && m->is_string()) message = m->get<std::string>();
  }
  return ConnectError(ConnectCode::unknown, message);
}

}  // namespace yosk::network
