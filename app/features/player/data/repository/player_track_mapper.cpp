/*
 * Turns channel service messages into player values, without state or calls to the service. The
 * track mapping takes its gradient from the caller, who can get it from channelCoverGradient.
 */
#include "features/player/data/repository/player_track_mapper.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

namespace yosk::player {
namespace {

// Matches whole keys, case included, so "Cafe" or " spa" gives nullopt and the caller tries the
// next venue.
std::optional<widgets::CoverGradient> gradientOfVenue(std::string_view venue) {
  using widgets::CoverGradient;
  if (venue == "cafe") return CoverGradient::cafe;
  if (venue == "restaurant") return CoverGradient::dine;
  if (venue == "bar") return CoverGradient::night;
  if (venue == "spa") return CoverGradient::spa;
  if (venue == "gym") return CoverGradient::gym;
  return std::nullopt;
}

}  // namespace

PlayerTrack PlayerTrackMapper::fromProto(const music::v1::Track& track, std::string channelId,
                                         std::string playlistName, widgets::CoverGradient cover, bool isLive) {
  PlayerTrack out;
  out.id = track.id();
  out.title = track.title();
  out.artist = track.artist();
  out.playlistName = std::move(playlistName);
  out.channelId = std::move(channelId);
  out.cover = cover;
  // Zero and negative values pass unchanged; -1 becomes -1 ms, and PlayerTrack decides whether a
  // duration is known.
  out.duration = std::chrono::milliseconds(track.duration_ms());
  out.live = isLive;
  if (!track.artwork_url().empty()) out.artworkUrl = track.artwork_url();
  return out;
}

widgets::CoverGradient channelCoverGradient(const music::v1::Channel& channel) {
  // The channel's own order decides: {"hotel", "bar", "cafe"} skips hotel and stops at bar, giving
  // night.
  for (const auto& venue : channel.venues()) {
    if (const auto gradient = gradientOfVenue(venue)) return *gradient;
  }
  return channel.has_vocals() ? widgets::CoverGradient::cafe : widgets::CoverGradient::pool;
}

}  // namespace yosk::player
