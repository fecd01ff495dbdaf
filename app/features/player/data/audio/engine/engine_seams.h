#pragma once
// What the audio engine is handed instead of building it: the source
// preparation (the resolver in production, a script in tests), the failure
// explanation, and the route the engine's decks are pinned to. Loop thread
// only.
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "features/playback_host/routing/windows_route_adapter.h"
#include "features/player/data/audio/crossfade/crossfade_contracts.h"
#include "features/player/data/audio/playback_failure.h"
#include "features/player/domain/player_track.h"
#include "features/player/platform/media_session/media_session_service.h"
#include "quenza/audio_source.h"

namespace yosk::player {

// The selected deck's load, or the other deck's preparation for a crossfade.
enum class PreparedSourcePurpose { active, standby };

// A lease over the track's source; a cancelled token ends it with
// PreparationCancelledException. With bypassCache the cached file is not tried.
using EngineSourcePreparation = std::function<async::Future<std::shared_ptr<PreparedSourceLease>>(
    const PlayerTrack& track, std::shared_ptr<PreparationCancellation> cancellation, PreparedSourcePurpose purpose,
    const MediaItem& mediaItem, bool bypassCache)>;

// The error as the engine reports it. Until the explanation by recorded
// causes is wired in, the surfaced error itself.
inline std::exception_ptr explainEngineFailure(const std::exception_ptr& error, const quenza::AudioSource*,
                                               const std::optional<AudioSourceFailure>&) noexcept {
  return error;
}

// The selected deck's failure event. Until the explanation is wired in: the
// binding's snapshot (if any evidence) and the deck's own error.
inline EngineTrackFailure engineFailureOf(const SelectedDeckFailure& failure) {
  std::optional<AudioSourceFailure> sourceFailure;
  if (failure.identity.binding) sourceFailure = failure.identity.binding->snapshot(failure.identity.selectionEpoch);
  return EngineTrackFailure{failure.identity.id, failure.identity.selectionEpoch,
                            explainEngineFailure(failure.error, nullptr, sourceFailure), sourceFailure,
                            PlaybackFailureDeckSnapshot::of(failure.state.phase, failure.state.playing,
                                                            failure.position)};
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
