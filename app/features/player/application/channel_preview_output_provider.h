#pragma once
// The preview output of the player whose container this is: a
// QuenzaChannelPreviewOutput over the player's stream authorisations, its
// audio quality and master volume (what the engine plays at: silent while
// the player is muted), the route adapter of its current engine and its
// logger. Disposed with its last watcher. Loop thread only.
//
// The route is read at each play: the current engine's adapter, else the
// adapter of the player's active route, so that a preview never sounds on
// an output other than the player's own while an engine is being built or
// replaced (a stale adapter refuses the load, and the preview fails).
#include <functional>
#include <memory>

#include "core/di/di.h"
#include "features/player/data/audio/preview/channel_preview_output.h"

namespace yosk::player {

extern const di::Provider<std::shared_ptr<ChannelPreviewOutput>> channelPreviewOutputProvider;

// The provider's master volume reader, read at each play: the player's
// engine volume, 0 while muted.
std::function<double()> channelPreviewMasterVolume(di::Ref ref);

}  // namespace yosk::player
