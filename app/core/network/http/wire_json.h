#pragma once
// Reading JSON that a server sent. Nesting is capped while parsing, before
// anything is built: code that walks a value (dump, copy, compare) recurses
// once per level, and one frame of a few MiB could otherwise nest deep enough
// to overflow the stack.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace yosk::network {

inline constexpr int kMaxWireJsonDepth = 64;

// The value of `text`; nothing when it is not JSON or opens more than
// kMaxWireJsonDepth arrays and objects inside each other.
std::optional<nlohmann::json> parseWireJson(std::string_view text);

}  // namespace yosk::network
