#pragma once
// The station clock: which block and which of its tracks play at a time, a
// block's identity and a station's cover. Pure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/widgets/cover_gradient.h"
#include "features/station/domain/station_day.h"

namespace yosk::station {

struct StationBlockPosition {
  StationDayBlock block;
  // Position in the block's trackIndexes (not in the pool).
  std::int64_t trackIndex = 0;
  bool operator==(const StationBlockPosition&) const = default;
};

// The block covering `time` and the track the clock places there.
std::optional<StationBlockPosition> stationBlockPosition(const StationDay& day, StationInstant time);
// The block loops its tracks of known length from its start; 0 when it has none.
std::int64_t stationBlockTrackIndex(const StationDayBlock& block, StationInstant time,
                                    const std::vector<StationDayTrack>& pool);
// "<blockId>@<stationVersion>": a block's identity everywhere in the player.
std::string stationBlockKey(const StationDayBlock& block, std::int64_t stationVersion);
widgets::CoverGradient coverForStation(std::string_view stationId);

}  // namespace yosk::station
