/*
 * Turns a player's volume and play mode into JSON text and back. Both decoders go through
 * documentOf, which settles syntax and schema version, and then check each field's type before
 * converting it, so bad input ends as an empty optional and not as an exception. Both directions
 * of the loop mode use the words of one switch.
 */
#include "features/player/application/player_setting_documents.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace yosk::player {
namespace {

constexpr int kSchemaVersion = 1;

// The object of a document of this schema version, or none.
std::optional<nlohmann::json> documentOf(std::string_view text) {
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // check turns into none.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  const auto version = json.find("schemaVersion");
  // The type test stands before get, which would throw on a string; "1" and 1.0 are both refused.
  if (version == json.end() || !version->is_number_integer() || version->get<std::int64_t>() != kSchemaVersion) {
    return std::nullopt;
  }
  return json;
}

// Points into the object, so the result is valid only while that document lives; null when the key
// is absent.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<VenueLoopMode> loopModeFromStorage(std::string_view text) {
  // Compares against each mode's written form, so matching is case-sensitive, and a mode left out
  // of this list would be written but not read back.
  for (const auto mode : {VenueLoopMode::off, VenueLoopMode::all, VenueLoopMode::one}) {
    if (loopModeStorageText(mode) == text) return mode;
  }
  return std::nullopt;
}

}  // namespace

std::string_view loopModeStorageText(VenueLoopMode mode) {
  switch (mode) {
    case VenueLoopMode::off:
      return "off";
    case VenueLoopMode::all:
      return "all";
    case VenueLoopMode::one:
      return "one";
  }
  return "all";
}

std::string encodeVolume(const PlayerVolume& volume) {
  // The ordered type keeps insertion order; the plain json type would sort the keys and put level
  // first.
  nlohmann::ordered_json json;
  json["schemaVersion"] = kSchemaVersion;
  json["level"] = volume.level;
  json["muted"] = volume.muted;
  return json.dump();
}

std::optional<PlayerVolume> decodeVolume(std::string_view text) {
  const auto json = documentOf(text);
  if (!json) return std::nullopt;
  const auto* level = member(*json, "level");
  const auto* muted = member(*json, "muted");
  if (level == nullptr || !level->is_number() || muted == nullptr || !muted->is_boolean()) return std::nullopt;
  // Whole numbers pass the type test too: a stored 1 becomes 1.0.
  const auto value = level->get<double>();
  if (!std::isfinite(value) || value < 0.0 || value > 1.0) return std::nullopt;
  return PlayerVolume{value, muted->get<bool>()};
}

std::string encodePlaybackOptions(const PlayerPlaybackOptions& options) {
  nlohmann::ordered_json json;
  json["schemaVersion"] = kSchemaVersion;
  json["loopMode"] = std::string(loopModeStorageText(options.loopMode));
  json["shuffleEnabled"] = options.shuffleEnabled;
  return json.dump();
}

std::optional<PlayerPlaybackOptions> decodePlaybackOptions(std::string_view text) {
  const auto json = documentOf(text);
  if (!json) return std::nullopt;
  const auto* loop = member(*json, "loopMode");
  const auto* shuffle = member(*json, "shuffleEnabled");
  if (loop == nullptr || !loop->is_string() || shuffle == nullptr || !shuffle->is_boolean()) return std::nullopt;
  const auto mode = loopModeFromStorage(loop->get<std::string>());
  if (!mode) return std::nullopt;
  return PlayerPlaybackOptions{*mode, shuffle->get<bool>()};
}

}  // namespace yosk::player
