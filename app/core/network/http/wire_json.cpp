#include "core/network/http/wire_json.h"

namespace yosk::network {
namespace {

struct TooDeep {};

}  // namespace

std::optional<nlohmann::json> parseWireJson(std::string_view text) {
  using Event = nlohmann::json::parse_event_t;
  // `depth` counts the arrays and objects around the one that starts. Returning
  // false would only drop that value and read on, so the parse is stopped.
  const nlohmann::json::parser_callback_t refuseDeep = [](int depth, Event event, nlohmann::json&) {
    if ((event == Event::object_start || event == Event::array_start) && depth >= kMaxWireJsonDepth) throw TooDeep{};
    return true;
  };
  try {
    auto json = nlohmann::json::parse(text, refuseDeep, /*allow_exceptions=*/false);
    if (json.is_discarded()) return std::nullopt;
    return json;
  } catch (const TooDeep&) {
    return std::nullopt;
  }
}

}  // namespace yosk::network
