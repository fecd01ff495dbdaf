#pragma once
// The channel queue a player resumes after a restart, in the JSON forms it is
// stored in: the queue document {"channelId","tracks":[...]} and the playhead
// document {"trackId","positionMs"}, compact, keys in that order. Other
// versions of the app read these texts, so their shape is fixed. Values only.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "features/player/domain/player_track.h"

namespace yosk::player {

// The most tracks a stored queue holds, whatever the channel's length.
inline constexpr std::size_t kPersistedQueueWindow = 500;

struct PersistedQueue {
  std::string channelId;
  std::vector<PlayerTrack> tracks;

  // All tracks when they fit; otherwise the window of kPersistedQueueWindow
  // tracks from the current one (the first track when it is not there),
  // wrapping to the start of the list.
  static PersistedQueue windowed(std::string channelId, std::string_view currentTrackId,
                                 const std::vector<PlayerTrack>& tracks);

  nlohmann::ordered_json toJson() const;
  // None unless it is an object with a string "channelId" and an array
  // "tracks" whose every element decodes as a track (an empty array decodes).
  static std::optional<PersistedQueue> tryDecode(const nlohmann::json& value);

  bool operator==(const PersistedQueue&) const = default;
};

// One track object: a track is stored without its live flag and decodes as
// not live; a duration in whole milliseconds (truncated).
nlohmann::ordered_json trackToJson(const PlayerTrack& track);
std::optional<PlayerTrack> tryDecodeTrack(const nlohmann::json& value);

struct Playhead {
  std::string trackId;
  std::chrono::microseconds position{0};

  nlohmann::ordered_json toJson() const;
  // None unless "trackId" is a string and "positionMs" an integer of at least 0.
  static std::optional<Playhead> tryDecode(const nlohmann::json& value);

  bool operator==(const Playhead&) const = default;
};

// What a read of the stored queue gives: the queue and where to start in it.
struct PlaybackQueueSnapshot {
  std::string channelId;
  std::vector<PlayerTrack> tracks;
  std::string startTrackId;
  std::chrono::microseconds startPosition{0};

  // A channel context named after its first track's playlist, without
  // description or artwork.
  PlaybackContext toContext() const;

  bool operator==(const PlaybackQueueSnapshot&) const = default;
};

}  // namespace yosk::player
