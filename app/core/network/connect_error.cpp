/*
 * Translates Connect codes to and from their wire names, picks a code for a bare HTTP status and
 * reads error objects from JSON. Parsing depends on connectCodeFromName() for the code and yields
 * a ConnectError, whose what() text comes from describe().
 */
#include "core/network/connect_error.h"

#include <array>
#include <nlohmann/json.hpp>

#include "core/network/base64.h"

namespace yosk::network {
namespace {

// Indexed by the numeric value of ConnectCode, so the order must follow the enum: deadlineExceeded
// is 4 and kNames[4] is "deadline_exceeded". Slot 0 is a filler because the codes start at 1.
constexpr std::array<std::string_view, 17> kNames = {
    "",          "canceled",          "unknown",        "invalid_argument",    "deadline_exceeded",
    "not_found", "already_exists",    "permission_denied", "resource_exhausted", "failed_precondition",
    "aborted",   "out_of_range",      "unimplemented",  "internal",            "unavailable",
    "data_loss", "unauthenticated"};

std::string describe(ConnectCode code, const std::string& message) {
  std::string text = "[";
  text += connectCodeName(code);
  text += "]";
  if (!message.empty()) {
    text += " ";
    text += message;
  }
  return text;
}

}  // namespace

std::string_view connectCodeName(ConnectCode code) {
  auto index = static_cast<std::size_t>(code);
  // A negative value becomes a huge index in the cast and so also falls to "unknown".
  return index < kNames.size() ? kNames[index] : std::string_view("unknown");
}

std::optional<ConnectCode> connectCodeFromName(std::string_view name) {
  // Starts at 1 so that an empty name does not match the filler.
  for (std::size_t i = 1; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<ConnectCode>(i);
  }
  return std::nullopt;
}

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

// The base class is initialised first, so describe() reads the message before it is moved into
// message_.
ConnectError::ConnectError(ConnectCode code, std::string message, std::vector<ConnectErrorDetail> details,
                           std::exception_ptr cause)
    : std::runtime_error(describe(code, message)),
      code_(code),
      message_(std::move(message)),
      details_(std::move(details)),
      cause_(std::move(cause)) {}

std::optional<ConnectError> parseConnectErrorJson(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value, which the is_object() test then
  // turns away.
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  auto codeIt = json.find("code");
  if (codeIt == json.end() || !codeIt->is_string()) return std::nullopt;
  auto code = connectCodeFromName(codeIt->get_ref<const std::string&>());
  if (!code) return std::nullopt;
  std::string message;
  if (auto it = json.find("message"); it != json.end() && it->is_string()) message = it->get<std::string>();
  std::vector<ConnectErrorDetail> details;
  if (auto it = json.find("details"); it != json.end() && it->is_array()) {
    for (const auto& item : *it) {
      // A malformed detail is skipped on its own; the code, the message and the other details
      // still count.
      if (!item.is_object()) continue;
      auto type = item.find("type");
      auto value = item.find("value");
      if (type == item.end() || !type->is_string() || value == item.end() || !value->is_string()) continue;
      auto bytes = decodeBase64(value->get_ref<const std::string&>());
      if (!bytes) continue;
      details.push_back({type->get<std::string>(), std::move(*bytes)});
    }
  }
  return ConnectError(*code, std::move(message), std::move(details));
}

}  // namespace yosk::network
