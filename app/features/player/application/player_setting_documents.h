#pragma once
// The stored forms of a player's volume and play mode: compact JSON with a
// fixed key order, read strictly. Other versions of the app read these
// documents: change their shape only with a new schema version.
//   volume     {"schemaVersion":1,"level":0.8,"muted":false}
//   play mode  {"schemaVersion":1,"loopMode":"all","shuffleEnabled":false}
// A document that is not that shape (another schema version, a missing or
// mistyped field, a level outside 0..1, an unknown loop mode) reads as none.
#include <optional>
#include <string>
#include <string_view>

#include "features/player/domain/player_state.h"

namespace yosk::player {

std::string encodeVolume(const PlayerVolume& volume);
std::optional<PlayerVolume> decodeVolume(std::string_view text);

std::string encodePlaybackOptions(const PlayerPlaybackOptions& options);
std::optional<PlayerPlaybackOptions> decodePlaybackOptions(std::string_view text);

// "off", "all", "one".
std::string_view loopModeStorageText(VenueLoopMode mode);

}  // namespace yosk::player
