#pragma once
// How a channel's messages become what a player plays: a track of the
// channel service as a PlayerTrack, and the cover gradient a channel's
// tracks fall back to when they have no artwork. Pure functions.
#include <string>

#include "core/widgets/cover_gradient.h"
#include "features/player/domain/player_track.h"
#include "yosk/music/v1/channel.pb.h"
#include "yosk/music/v1/types.pb.h"

namespace yosk::player {

class PlayerTrackMapper {
 public:
  // The message's id, title, artist, duration (durationMs) and artwork
  // address (none when empty), with the given channel, playlist name,
  // gradient and live flag.
  static PlayerTrack fromProto(const music::v1::Track& track, std::string channelId, std::string playlistName,
                               widgets::CoverGradient cover, bool isLive);
};

// The first venue key that names a gradient ("cafe", "restaurant", "bar",
// "spa", "gym"); without one, cafe for a channel with vocals, else pool.
widgets::CoverGradient channelCoverGradient(const music::v1::Channel& channel);

}  // namespace yosk::player
