#pragma once
// The engine a player's features hold: it forwards every operation to its
// current AudioEngine and re-publishes that engine's streams on its own, so
// that an output rebind can dispose one engine and promote a freshly built
// one while every listener keeps its subscription.
//
// Guarded calls throw a StateError synchronously while it is disposed, after
// a failed rebind, or between detach and promotion. Loop thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/once_future.h"
#include "core/async/stream.h"
#include "core/logging/app_logger.h"
#include "features/playback_host/routing/windows_route_adapter.h"
#include "features/player/data/audio/engine/audio_engine.h"

namespace yosk::player {

class ReplaceableAudioEngine final : public PlaybackEngine,
                                     public AudioEngineMaintenancePort,
                                     public std::enable_shared_from_this<ReplaceableAudioEngine> {
 public:
  static constexpr const char* kRebindLogTag = "player.output_rebind";

  // A new paused engine for the route, or for none.
  using EngineFactory = std::function<async::Future<std::shared_ptr<AudioEngine>>(std::shared_ptr<EngineOutputRoute>)>;
  using MediaSessionDisposer = std::function<async::Future<void>()>;

  static std::shared_ptr<ReplaceableAudioEngine> create(EngineFactory engineFactory,
                                                        MediaSessionDisposer mediaSessionDisposer,
                                                        std::shared_ptr<AudioEngine> first,
                                                        logging::ScopedAppLogger logger);
  ReplaceableAudioEngine(const ReplaceableAudioEngine&) = delete;
  ReplaceableAudioEngine& operator=(const ReplaceableAudioEngine&) = delete;

  async::Stream<Micros> positionStream() override { return position_.stream(); }
  async::Stream<std::optional<Micros>> durationStream() override { return duration_.stream(); }
  async::Stream<EnginePlaybackSnapshot> snapshotStream() override { return snapshot_.stream(); }
  async::Stream<EngineTrackCompletion> completionStream() override { return completion_.stream(); }
  async::Stream<EngineTrackFailure> failureStream() override { return failure_.stream(); }
  async::Stream<PlayerMediaAction> mediaActionStream() override { return mediaAction_.stream(); }
  async::Stream<CrossfadeTransitionDue> transitionDueStream() override { return transitionDue_.stream(); }
  async::Stream<PlaybackIncidentOutcome> incidentOutcomeStream() override { return incident_.stream(); }
  async::Stream<playback_host::WindowsRouteFault> outputRouteFaultStream() override { return routeFault_.stream(); }

  async::Future<void> load(const PlayerTrack& track, std::int64_t selectionEpoch) override;
  async::Future<void> play() override;
  async::Future<void> pause() override;
  async::Future<void> seek(Micros position) override;
  async::Future<void> setVolume(double volume) override;
  double volume() override;
  async::Future<void> applyCrossfadeEnabled(bool enabled) override;
  async::Future<void> dispose() override;

  void applyIntent(PlaybackIntent intent) override;
  async::Future<bool> crossfadeToSelection(const PlayerTrack& track, std::int64_t queueGeneration,
                                           std::int64_t selectionEpoch) override;
  async::Future<bool> commitCrossfadeTransition(const CrossfadeTransitionDue& announcement,
                                                std::int64_t selectionEpoch, const PlayerTrack& successor) override;
  async::Future<std::optional<PlaybackIncidentOutcome>> recover(const EngineTrackFailure& failure) override;
  async::Future<AudioEngineReleaseSnapshot> stopAndReleaseAudio() override;
  // Does nothing while disposed, rebind-faulted or detached.
  void reopenAudioAdmission() override;

  // The current engine's adapter; none while detached or not routed.
  std::shared_ptr<playback_host::WindowsRouteAdapter> currentWindowsRouteAdapter() const;

  // --- the output rebind's steps, in this order ---
  // Detaches the current engine, drains and disposes it.
  async::Future<void> disposeCurrentAfterAdmissionClosed();
  // A new paused engine that owns `route` from then on.
  async::Future<std::shared_ptr<AudioEngine>> buildPausedEngine(std::shared_ptr<EngineOutputRoute> route);
  void promotePausedEngine(std::shared_ptr<AudioEngine> engine);
  // For good: every guarded call fails from now on.
  void faultOutputRebind(playback_host::DeviceOutputRebindFault fault);

 private:
  ReplaceableAudioEngine(EngineFactory engineFactory, MediaSessionDisposer mediaSessionDisposer,
                         logging::ScopedAppLogger logger);
  AudioEngine& guard() const;
  void bind(const std::shared_ptr<AudioEngine>& engine);
  std::shared_ptr<AudioEngine> detach();
  template <class T>
  void forward(async::Stream<T> from, const async::StreamController<T>& to, const std::shared_ptr<AudioEngine>& engine,
               std::uint64_t generation, bool whileOpen = false);
  async::Future<void> disposeOnce(std::shared_ptr<AudioEngine> detached);

  async::EventLoop* loop_ = &async::EventLoop::current();
  EngineFactory engineFactory_;
  MediaSessionDisposer mediaSessionDisposer_;
  logging::ScopedAppLogger logger_;
  std::shared_ptr<AudioEngine> current_;
  std::uint64_t bindGeneration_ = 0;
  bool disposed_ = false;
  async::OnceFuture<void> disposeResult_;
  std::optional<playback_host::DeviceOutputRebindFault> rebindFault_;
  std::vector<async::Subscription> forwards_;

  async::StreamController<Micros> position_ = async::StreamController<Micros>::broadcast();
  async::StreamController<std::optional<Micros>> duration_ = async::StreamController<std::optional<Micros>>::broadcast();
  async::StreamController<EnginePlaybackSnapshot> snapshot_ = async::StreamController<EnginePlaybackSnapshot>::broadcast();
  async::StreamController<EngineTrackCompletion> completion_ = async::StreamController<EngineTrackCompletion>::broadcast();
  async::StreamController<EngineTrackFailure> failure_ = async::StreamController<EngineTrackFailure>::broadcast();
  async::StreamController<PlayerMediaAction> mediaAction_ = async::StreamController<PlayerMediaAction>::broadcast();
  async::StreamController<CrossfadeTransitionDue> transitionDue_ =
      async::StreamController<CrossfadeTransitionDue>::broadcast();
  async::StreamController<PlaybackIncidentOutcome> incident_ =
      async::StreamController<PlaybackIncidentOutcome>::broadcast();
  async::StreamController<playback_host::WindowsRouteFault> routeFault_ =
      async::StreamController<playback_host::WindowsRouteFault>::broadcast(true);
};

}  // namespace yosk::player
