#pragma once
// Tracks for tests: an id and, where it matters, a duration.
#include <chrono>
#include <string>

#include "features/player/domain/player_track.h"

namespace yosk::player::testing {

inline PlayerTrack trackWithId(std::string id, std::chrono::microseconds duration = std::chrono::minutes(3)) {
  PlayerTrack track;
  track.id = id;
  track.title = "Title of " + id;
  track.artist = "Artist of " + id;
  track.duration = duration;
  return track;
}

}  // namespace yosk::player::testing
