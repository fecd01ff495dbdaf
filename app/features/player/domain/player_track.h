#pragma once
// A track as a player sees it, and what a player plays. Values only.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/widgets/cover_gradient.h"

namespace yosk::player {

struct PlayerTrack {
  std::string id;
  std::string title;
  std::string artist;
  // The channel's name.
  std::string playlistName;
  std::string channelId;
  widgets::CoverGradient cover = widgets::CoverGradient::cafe;
  // Zero or negative while not yet known.
  std::chrono::microseconds duration{0};
  // A station-day track.
  bool live = false;
  std::optional<std::string> artworkUrl;

  bool hasKnownDuration() const { return duration > std::chrono::microseconds::zero(); }
  PlayerTrack withDuration(std::chrono::microseconds d) const {
    auto copy = *this;
    copy.duration = d;
    return copy;
  }
  bool operator==(const PlayerTrack&) const = default;
};

struct PlaybackContext {
  // "" for catalogue contexts; "blockId@version" for a station block.
  std::string channelId;
  std::string channelName;
  std::vector<PlayerTrack> tracks;
  std::string description;
  std::optional<std::string> artworkUrl;
  bool isStationContext = false;

  PlaybackContext copyWith(std::vector<PlayerTrack> newTracks) const {
    auto copy = *this;
    copy.tracks = std::move(newTracks);
    return copy;
  }
  bool operator==(const PlaybackContext&) const = default;
};

// Whether the player means to play.
enum class PlaybackIntent { paused, playing };

}  // namespace yosk::player
