#pragma once
// What a player was playing, and how, before a support session with
// playback control became active; restored when the session ends. Stored as
// one JSON preference per player so that it survives a restart.
//
// The volume is kept as the level and the mute flag apart, so that a muted
// venue gets its level back muted. The stored "volumePercent" stays the
// volume the venue heard (0 while muted), which is what earlier readers
// restore; "levelPercent" and "muted" carry the rest.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "features/player/domain/player_state.h"
#include "features/support/domain/support_session.h"

namespace yosk::support {

enum class SupportPlaybackSource { schedule, channel, station, none };

struct SupportScheduleProjection {
  std::string scheduleId;
  std::int64_t version = 0;
  std::string timezone;
  std::string activeEntryKey;  // empty in a gap
  bool enabled = false;
  bool operator==(const SupportScheduleProjection&) const = default;
};

// The snapshot's fields, unchecked.
struct SupportPlaybackCaptureInput {
  std::string pairingId;
  std::string supportSessionId;
  std::string clientInstanceId;
  Instant capturedAt{};
  SupportPlaybackSource source = SupportPlaybackSource::none;
  std::optional<std::string> channelId;
  std::optional<std::string> currentTrackId;
  std::optional<std::string> stationId;
  std::optional<std::int64_t> stationVersion;
  std::optional<std::string> stationBlockId;
  std::optional<SupportScheduleProjection> schedule;
  // The level, 0 to 100, whether or not the player was muted.
  int volumePercent = 0;
  bool muted = false;
  player::VenueLoopMode loopMode = player::VenueLoopMode::off;
  bool shuffleEnabled = false;
  bool intendedPlaying = false;
};

class SupportPlaybackSnapshot {
 public:
  static constexpr const char* kKeyPrefix = "yosk.support.playback-snapshot.v1.";

  // ArgumentError naming "input" for input that breaks the rules.
  static SupportPlaybackSnapshot capture(SupportPlaybackCaptureInput input);
  // None for any value that is not a valid stored snapshot.
  static std::optional<SupportPlaybackSnapshot> decode(const nlohmann::json& value);
  nlohmann::ordered_json encode() const;
  static std::string keyFor(const std::string& pairingId) { return kKeyPrefix + pairingId; }

  const SupportPlaybackCaptureInput& fields() const { return fields_; }
  const std::string& pairingId() const { return fields_.pairingId; }
  const std::string& supportSessionId() const { return fields_.supportSessionId; }
  const std::string& clientInstanceId() const { return fields_.clientInstanceId; }
  SupportPlaybackSource source() const { return fields_.source; }
  const std::optional<std::string>& channelId() const { return fields_.channelId; }
  const std::optional<std::string>& stationId() const { return fields_.stationId; }
  int volumePercent() const { return fields_.volumePercent; }
  bool muted() const { return fields_.muted; }
  player::VenueLoopMode loopMode() const { return fields_.loopMode; }
  bool shuffleEnabled() const { return fields_.shuffleEnabled; }
  bool intendedPlaying() const { return fields_.intendedPlaying; }

  bool operator==(const SupportPlaybackSnapshot& other) const;

 private:
  explicit SupportPlaybackSnapshot(SupportPlaybackCaptureInput fields) : fields_(std::move(fields)) {}
  SupportPlaybackCaptureInput fields_;
};

// "2026-01-05T09:00:00.000Z", six fractional digits when there are microseconds.
std::string formatSnapshotInstant(Instant instant);
std::optional<Instant> parseSnapshotInstant(const std::string& text);

}  // namespace yosk::support
