#pragma once
// A station block as the player's playback context: its tracks from the
// clock's track on, wrapping to the block's first entry, under the block key.
#include <cstdint>

#include "features/player/domain/player_track.h"
#include "features/station/domain/station_day.h"

namespace yosk::station {

player::PlaybackContext stationBlockContext(const StationDay& day, const StationDayBlock& block,
                                            std::int64_t trackIndex);

}  // namespace yosk::station
