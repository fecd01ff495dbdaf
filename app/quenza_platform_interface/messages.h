#pragma once
// The vocabulary between the audio player and its platform: immutable request,
// response and event values, with the map forms the method-channel platform uses.
// Durations travel as integer microseconds, enums as their declaration index.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace yosk::quenza {

using Json = nlohmann::ordered_json;
using Micros = std::chrono::microseconds;
using WallTime = std::chrono::system_clock::time_point;

enum class ProcessingStateMessage { idle, loading, buffering, ready, completed };
enum class LoopModeMessage { off, one, all };
enum class ShuffleModeMessage { none, all };

struct AndroidLoudnessEnhancerMessage {
  bool enabled = false;
  double targetGain = 0;
  Json toMap() const;
  bool operator==(const AndroidLoudnessEnhancerMessage&) const = default;
};
using AudioEffectMessage = AndroidLoudnessEnhancerMessage;  // the only form

using Headers = std::map<std::string, std::string>;

struct UriAudioSourceMessage {
  enum class Kind { progressive, dash, hls };
  Kind kind = Kind::progressive;
  std::string id;
  std::string uri;
  std::optional<Headers> headers;
  Json toMap() const;
  bool operator==(const UriAudioSourceMessage&) const = default;
};

struct InitRequest {
  std::string id;
  std::vector<AudioEffectMessage> androidAudioEffects;
  std::vector<AudioEffectMessage> darwinAudioEffects;
  bool androidOffloadSchedulingEnabled = false;
  bool useLazyPreparation = true;
  std::optional<std::string> windowsActivationKey;
  std::optional<std::string> windowsOutputEndpointId;
  std::optional<std::int64_t> windowsRoutingGeneration;
  Json toMap() const;
};

struct LoadRequest {
  UriAudioSourceMessage audioSource;
  std::optional<Micros> initialPosition;
  std::optional<int> initialIndex;
  Json toMap() const;
};
struct LoadResponse {
  std::optional<Micros> duration;
  static LoadResponse fromMap(const Json& map);
};

struct PlayRequest { Json toMap() const { return Json::object(); } };
struct PlayResponse {};
struct PauseRequest { Json toMap() const { return Json::object(); } };
struct PauseResponse {};
struct SeekRequest {
  Micros position{0};
  std::optional<int> index;
  Json toMap() const;
};
struct SeekResponse {};
struct SetVolumeRequest { double volume = 1; Json toMap() const { return {{"volume", volume}}; } };
struct SetVolumeResponse {};
struct SetSpeedRequest { double speed = 1; Json toMap() const { return {{"speed", speed}}; } };
struct SetSpeedResponse {};
struct SetPitchRequest { double pitch = 1; Json toMap() const { return {{"pitch", pitch}}; } };
struct SetPitchResponse {};
struct SetSkipSilenceRequest { bool enabled = false; Json toMap() const { return {{"enabled", enabled}}; } };
struct SetSkipSilenceResponse {};
struct SetLoopModeRequest {
  LoopModeMessage loopMode = LoopModeMessage::off;
  Json toMap() const { return {{"loopMode", static_cast<int>(loopMode)}}; }
};
struct SetLoopModeResponse {};
struct SetShuffleModeRequest {
  ShuffleModeMessage shuffleMode = ShuffleModeMessage::none;
  Json toMap() const { return {{"shuffleMode", static_cast<int>(shuffleMode)}}; }
};
struct SetShuffleModeResponse {};
struct SetAndroidAudioAttributesRequest {
  int contentType = 0, flags = 0, usage = 0;
  Json toMap() const { return {{"contentType", contentType}, {"flags", flags}, {"usage", usage}}; }
};
struct SetAndroidAudioAttributesResponse {};
struct DisposeRequest { Json toMap() const { return Json::object(); } };
struct DisposeResponse {};
struct DisposePlayerRequest { std::string id; Json toMap() const { return {{"id", id}}; } };
struct DisposePlayerResponse {};
struct DisposeAllPlayersRequest { Json toMap() const { return Json::object(); } };
struct DisposeAllPlayersResponse {};

struct IcyInfoMessage {
  std::optional<std::string> title, url;
  bool operator==(const IcyInfoMessage&) const = default;
};
struct IcyHeadersMessage {
  std::optional<int> bitrate;
  std::optional<std::string> genre, name;
  std::optional<int> metadataInterval;
  std::optional<std::string> url;
  std::optional<bool> isPublic;
  bool operator==(const IcyHeadersMessage&) const = default;
};
struct IcyMetadataMessage {
  std::optional<IcyInfoMessage> info;
  std::optional<IcyHeadersMessage> headers;
  bool operator==(const IcyMetadataMessage&) const = default;
  static IcyMetadataMessage fromMap(const Json& map);
};

struct PlaybackEventMessage {
  ProcessingStateMessage processingState = ProcessingStateMessage::idle;
  WallTime updateTime{};
  Micros updatePosition{0};
  Micros bufferedPosition{0};
  std::optional<Micros> duration;
  std::optional<IcyMetadataMessage> icyMetadata;
  std::optional<int> currentIndex;
  std::optional<int> androidAudioSessionId;
  bool operator==(const PlaybackEventMessage&) const = default;
  // Throws FormatError on a value of the wrong type or out of range.
  static PlaybackEventMessage fromMap(const Json& map);
};

struct PlayerDataMessage {
  std::optional<bool> playing;
  std::optional<double> volume, speed, pitch;
  std::optional<LoopModeMessage> loopMode;
  std::optional<ShuffleModeMessage> shuffleMode;
  bool operator==(const PlayerDataMessage&) const = default;
  static PlayerDataMessage fromMap(const Json& map);
};

}  // namespace yosk::quenza
