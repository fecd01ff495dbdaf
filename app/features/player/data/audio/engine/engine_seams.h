#pragma once
// What the audio engine is handed instead of building it: the source
// preparation (the resolver in production, a script in tests) and the route
// the engine's decks are pinned to. Loop thread only.
#include <any>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "features/playback_host/routing/windows_route_adapter.h"
#include "features/player/data/audio/crossfade/crossfade_contracts.h"
#include "features/player/data/audio/playback_failure.h"
#include "features/player/data/audio/resolution/audio_source_resolver.h"
#include "features/player/domain/player_track.h"
#include "features/player/platform/media_session/media_session_service.h"
#include "quenza/audio_source.h"

namespace yosk::player {

// A lease over the track's source; a cancelled token ends it with
// PreparationCancelledException. With bypassCache the cached file is not tried.
using EngineSourcePreparation = std::function<async::Future<std::shared_ptr<PreparedSourceLease>>(
    const PlayerTrack& track, std::shared_ptr<PreparationCancellation> cancellation, PreparedSourcePurpose purpose,
    const MediaItem& mediaItem, bool bypassCache)>;

// The resolver's preparation; the media item becomes the source's tag.
inline EngineSourcePreparation preparationBy(std::shared_ptr<AudioSourceResolver> resolver) {
  return [resolver](const PlayerTrack& track, std::shared_ptr<PreparationCancellation> cancellation,
                    PreparedSourcePurpose purpose, const MediaItem& mediaItem, bool bypassCache) {
    return resolver->prepare(track, std::move(cancellation), purpose, std::any(mediaItem), bypassCache);
  };
}

// The output route an engine is bound to for its whole life; the engine owns
// it and disposes it last.
class EngineOutputRoute {
 public:
  virtual ~EngineOutputRoute() = default;
  // Synchronous.
  virtual async::Stream<playback_host::WindowsRouteFault> faults() const = 0;
  virtual bool crossfadeQualified() const = 0;
  virtual async::Future<void> dispose() = 0;
  // The adapter that other players of this device route through; null in tests.
  virtual std::shared_ptr<playback_host::WindowsRouteAdapter> adapter() const = 0;
};

class WindowsEngineOutputRoute final : public EngineOutputRoute {
 public:
  explicit WindowsEngineOutputRoute(std::shared_ptr<playback_host::WindowsRouteAdapter> adapter)
      : adapter_(std::move(adapter)) {}
  async::Stream<playback_host::WindowsRouteFault> faults() const override { return adapter_->faults(); }
  bool crossfadeQualified() const override { return adapter_->crossfadeQualified(); }
  async::Future<void> dispose() override { return adapter_->dispose(); }
  std::shared_ptr<playback_host::WindowsRouteAdapter> adapter() const override { return adapter_; }

 private:
  std::shared_ptr<playback_host::WindowsRouteAdapter> adapter_;
};

}  // namespace yosk::player
