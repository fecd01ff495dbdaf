/*
 * Turns player requests into JSON maps and reads responses and events back from them. Outgoing
 * maps write an unset option as null and durations as whole microseconds. Incoming maps go through
 * the small readers at the top, which treat an absent key and a null alike and throw FormatError
 * for a wrong type, naming the key but not the value. Each fromMap builds a fresh message, so a
 * throw leaves no half-filled one with the caller.
 */
#include "quenza_platform_interface/messages.h"

#include "core/utils/errors.h"

namespace yosk::quenza {
namespace {

Json optionalMicros(const std::optional<Micros>& d) {
  return d ? Json(d->count()) : Json(nullptr);
}

template <typename T>
Json optionalValue(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

[[noreturn]] void wrongType(const std::string& key) {
  throw FormatError("playback event key \"" + key + "\" has the wrong type");
}

// Only a JSON integer passes: 5 is accepted, while 5.0 and "5" are refused.
std::optional<std::int64_t> optInt(const Json& map, const std::string& key) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_integer()) wrongType(key);
  return it->get<std::int64_t>();
}

// A missing or null key is reported with the same "wrong type" text as a value of the wrong kind.
std::int64_t reqInt(const Json& map, const std::string& key) {
  auto v = optInt(map, key);
  if (!v) wrongType(key);
  return *v;
}

std::optional<std::string> optText(const Json& map, const std::string& key) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) wrongType(key);
  return it->get<std::string>();
}

std::optional<bool> optBool(const Json& map, const std::string& key) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) wrongType(key);
  return it->get<bool>();
}

// Integers are accepted as well, so a speed sent as 1 reads as 1.0.
std::optional<double> optReal(const Json& map, const std::string& key) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return std::nullopt;
  if (!it->is_number()) wrongType(key);
  return it->get<double>();
}

std::optional<int> optIndexInt(const Json& map, const std::string& key) {
  auto v = optInt(map, key);
  if (!v) return std::nullopt;
  // The range has to be tested before the cast, which would otherwise change the value: 2147483648
  // does not fit and is refused.
  if (*v < INT32_MIN || *v > INT32_MAX) wrongType(key);
  return static_cast<int>(*v);
}

// The count must equal the number of enumerators, which have to run from 0 without gaps. With a
// count of 5, indexes 0 to 4 pass and 5 throws.
template <typename E>
E enumAt(std::int64_t index, int count, const std::string& key) {
  if (index < 0 || index >= count) throw FormatError("enum index out of range: " + key);
  return static_cast<E>(index);
}

}  // namespace

Json AndroidLoudnessEnhancerMessage::toMap() const {
  return {{"type", "AndroidLoudnessEnhancer"}, {"enabled", enabled}, {"targetGain", targetGain}};
}

Json UriAudioSourceMessage::toMap() const {
  // Indexed by the numeric value of kind, so the names must stay in the order of the enumerators.
  static const char* kTypes[] = {"progressive", "dash", "hls"};
  Json map;
  map["type"] = kTypes[static_cast<int>(kind)];
  map["id"] = id;
  map["uri"] = uri;
  map["headers"] = headers ? Json(*headers) : Json(nullptr);
  // The options key is present, as null, for progressive sources only; the other two kinds omit it
  // entirely.
  if (kind == Kind::progressive) map["options"] = nullptr;
  return map;
}

Json InitRequest::toMap() const {
  Json effects = Json::array();
  for (const auto& e : androidAudioEffects) effects.push_back(e.toMap());
  Json darwin = Json::array();
  for (const auto& e : darwinAudioEffects) darwin.push_back(e.toMap());
  Json map;
  map["id"] = id;
  // This key and androidOffloadPreferences are always null, whatever the request holds.
  map["audioLoadConfiguration"] = nullptr;
  map["androidAudioEffects"] = effects;
  map["darwinAudioEffects"] = darwin;
  map["androidOffloadPreferences"] = nullptr;
  map["androidOffloadSchedulingEnabled"] = androidOffloadSchedulingEnabled;
  map["useLazyPreparation"] = useLazyPreparation;
  map["windowsActivationKey"] = optionalValue(windowsActivationKey);
  map["windowsOutputEndpointId"] = optionalValue(windowsOutputEndpointId);
  map["windowsRoutingGeneration"] = optionalValue(windowsRoutingGeneration);
  return map;
}

Json LoadRequest::toMap() const {
  Json map;
  map["audioSource"] = audioSource.toMap();
  map["initialPosition"] = optionalMicros(initialPosition);
  map["initialIndex"] = optionalValue(initialIndex);
  return map;
}

LoadResponse LoadResponse::fromMap(const Json& map) {
  LoadResponse r;
  auto it = map.find("duration");
  // More lenient than the event readers: a duration that is missing, negative or not an integer
  // leaves the field at its default instead of throwing.
  if (it != map.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0)
    r.duration = Micros(it->get<std::int64_t>());
  return r;
}

Json SeekRequest::toMap() const {
  Json map;
  map["position"] = position.count();
  map["index"] = optionalValue(index);
  return map;
}

IcyMetadataMessage IcyMetadataMessage::fromMap(const Json& map) {
  if (!map.is_object()) wrongType("icyMetadata");
  IcyMetadataMessage m;
  // An empty info object still sets info, with both texts unset, whereas a null or missing one
  // leaves info itself unset.
  if (auto it = map.find("info"); it != map.end() && !it->is_null()) {
    if (!it->is_object()) wrongType("info");
    m.info = IcyInfoMessage{optText(*it, "title"), optText(*it, "url")};
  }
  if (auto it = map.find("headers"); it != map.end() && !it->is_null()) {
    if (!it->is_object()) wrongType("headers");
    IcyHeadersMessage h;
    // Both integers in the headers must fit in 32 bits, or the whole message is refused.
    h.bitrate = optIndexInt(*it, "bitrate");
    h.genre = optText(*it, "genre");
    h.name = optText(*it, "name");
    h.metadataInterval = optIndexInt(*it, "metadataInterval");
    h.url = optText(*it, "url");
    h.isPublic = optBool(*it, "isPublic");
    m.headers = h;
  }
  return m;
}

// The state, update time and both positions are required; the other fields may be absent. A single
// bad field rejects the whole event.
PlaybackEventMessage PlaybackEventMessage::fromMap(const Json& map) {
  if (!map.is_object()) throw FormatError("playback event must be a map");
  PlaybackEventMessage m;
  m.processingState = enumAt<ProcessingStateMessage>(reqInt(map, "processingState"), 5, "processingState");
  // The date-time range of the toolkit: 100,000,000 days either side of the epoch.
  constexpr std::int64_t kMaxMillis = 8'640'000'000'000'000;
  std::int64_t ms = reqInt(map, "updateTime");
  if (ms < -kMaxMillis || ms > kMaxMillis) throw FormatError("updateTime is out of range");
  m.updateTime = WallTime(std::chrono::milliseconds(ms));
  m.updatePosition = Micros(reqInt(map, "updatePosition"));
  m.bufferedPosition = Micros(reqInt(map, "bufferedPosition"));
  // A negative duration counts as unknown, so -1 leaves it unset, but a value of the wrong type
  // still throws.
  if (auto d = optInt(map, "duration"); d && *d >= 0) m.duration = Micros(*d);
  if (auto it = map.find("icyMetadata"); it != map.end() && !it->is_null())
    m.icyMetadata = IcyMetadataMessage::fromMap(*it);
  m.currentIndex = optIndexInt(map, "currentIndex");
  m.androidAudioSessionId = optIndexInt(map, "androidAudioSessionId");
  // A platform error never travels inside an event: checked, then dropped.
  (void)optInt(map, "errorCode");
  (void)optText(map, "errorMessage");
  return m;
}

// Every field is optional, and one that is absent stays unset, so a reader can tell "not reported"
// from false or zero.
PlayerDataMessage PlayerDataMessage::fromMap(const Json& map) {
  if (!map.is_object()) throw FormatError("player data must be a map");
  PlayerDataMessage m;
  m.playing = optBool(map, "playing");
  m.volume = optReal(map, "volume");
  m.speed = optReal(map, "speed");
  m.pitch = optReal(map, "pitch");
  // The value is tested for presence first, because index 0 is a valid mode and must not be taken
  // for a missing one.
  if (auto v = optInt(map, "loopMode")) m.loopMode = enumAt<LoopModeMessage>(*v, 3, "loopMode");
  if (auto v = optInt(map, "shuffleMode"))
    m.shuffleMode = enumAt<ShuffleModeMessage>(*v, 2, "shuffleMode");
  return m;
}

}  // namespace yosk::quenza
