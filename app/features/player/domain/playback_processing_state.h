#pragma once
// What the player does with the selected track. Values only.

namespace yosk::player {

// The engine never reports failed.
enum class PlaybackProcessingState { idle, loading, buffering, ready, failed };

}  // namespace yosk::player
