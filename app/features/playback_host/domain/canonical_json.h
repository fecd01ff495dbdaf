#pragma once
// The one byte form of every host file and of every digest taken over one:
// keys sorted by UTF-16 code units, no whitespace, integers and floats apart.
// With it, the strict validators every host reader checks a document with.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace yosk::playback_host {

// The canonical text of a value; ArgumentError "value" for NaN, infinities
// and anything else JSON cannot hold ("Unsupported canonical JSON value").
std::string canonicalJson(const nlohmann::json& value);

// Parses text keeping 1 and 1.0 apart; FormatError on malformed input. A
// repeated key within one object, an integer outside the signed 64 bits and
// a leading byte-order mark count as malformed: the result always has one
// canonical text.
nlohmann::json parseStrictJson(std::string_view text);

// Each raises FormatError with the fixed message built from context and key.
nlohmann::json requireJsonObject(const nlohmann::json& value, std::string_view context);
void requireExactKeys(const nlohmann::json& object, std::initializer_list<std::string_view> keys,
                      std::string_view context);
std::string requireNonEmptyString(const nlohmann::json& object, std::string_view key, std::string_view context);
std::int64_t requirePositiveInt(const nlohmann::json& object, std::string_view key, std::string_view context);
nlohmann::json requireJsonList(const nlohmann::json& object, std::string_view key);

}  // namespace yosk::playback_host
