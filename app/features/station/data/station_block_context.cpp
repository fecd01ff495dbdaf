/*
 * Turns one block of a station day into the context the player runs on. The block's entries are
 * walked once, from the given position around to the one before it. Each is looked up in the day's
 * pool, packed into a service track message and passed to the player's own mapper together with
 * its source channel.
 */
#include "features/station/data/station_block_context.h"

#include <algorithm>
#include <limits>

#include "features/player/data/repository/player_track_mapper.h"
#include "features/station/domain/station_clock_position.h"

namespace yosk::station {

player::PlaybackContext stationBlockContext(const StationDay& day, const StationDayBlock& block,
                                            std::int64_t trackIndex) {
  player::PlaybackContext context;
  context.channelId = stationBlockKey(block, day.stationVersion);
  context.channelName = block.name;
  context.isStationContext = true;
  const auto n = static_cast<std::int64_t>(block.trackIndexes.size());
  // An empty block still gets its key, name and station flag; leaving here also keeps the modulo
  // below from dividing by zero.
  if (n == 0) return context;
  const auto cover = coverForStation(day.stationId);
  // Folds any index into 0..n-1, negatives included: with n = 3, 5 gives 2, and -1 gives (-1 + 3)
  // % 3 = 2.
  const auto start = ((trackIndex % n) + n) % n;
  for (std::int64_t i = 0; i < n; ++i) {
    const auto f = static_cast<std::size_t>((start + i) % n);
    // Neither lookup is bounds-checked: the day must satisfy isConsistent().
    const auto& pooled = day.tracks[static_cast<std::size_t>(block.trackIndexes[f])];
    music::v1::Track message;
    message.set_id(pooled.id);
    message.set_title(pooled.title);
    message.set_artist(pooled.artist);
    // The message holds 32 bits, the pool 64. 3,000,000,000 ms becomes 2,147,483,647 here, where a
    // bare cast would wrap to a negative length.
    message.set_duration_ms(static_cast<std::int32_t>(
        std::clamp<std::int64_t>(pooled.durationMs, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max())));
    message.set_artwork_url(pooled.artworkUrl);
    context.tracks.push_back(player::PlayerTrackMapper::fromProto(message, block.trackSourceChannelIds[f],
                                                                  block.name, cover, true));
  }
  return context;
}

}  // namespace yosk::station
