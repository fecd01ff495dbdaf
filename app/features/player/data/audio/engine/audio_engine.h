#pragma once
// One player's audio engine: the only path from the now-playing state to
// sound. It prepares a track's source, installs it on the selected deck of
// its crossfade coordinator, moves into the next track by promoting the
// standby deck, recovers a failed source once per source generation,
// releases everything for an audio-data clear or an output change, and
// reports the selected deck on nine streams.
//
// Staleness is decided by counters: loadGeneration for loads and
// transitions, actionEpoch for recoveries. Installs and promotions take turns
// on one chain, in call order. Loop thread only; held by shared_ptr (queued
// work keeps it alive). Lease release failures are logged under
// "player.engine", never raised.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/once_future.h"
#include "core/async/stream.h"
#include "core/logging/app_logger.h"
#include "features/player/data/audio/crossfade/crossfade_playback_coordinator.h"
#include "features/player/data/audio/engine/engine_seams.h"
#include "features/player/data/audio/engine/playback_engine.h"
#include "features/player/platform/media_session/device_media_session.h"

namespace yosk::player {

struct AudioEngineCollaborators {
  std::shared_ptr<PlaybackAudioDeck> selectedDeck;
  DualDeckSession::DeckFactory standbyDeckFactory;
  // None when the player is not routed.
  std::shared_ptr<EngineOutputRoute> route;
  EngineSourcePreparation prepareSource;
  // Drops a bad cached file before a recovery reloads the track.
  std::function<async::Future<void>(const std::string& trackId)> removeCachedTrack;
  std::shared_ptr<DeviceMediaSession> mediaSession;
  std::shared_ptr<QueueProjectionConsumerRegistry> queueProjections;
  CrossfadeStandbyController::Readiness readiness;
  CrossfadePlaybackCoordinator::CrossfadeSetting crossfadeEnabled;
  CrossfadePlaybackCoordinator::GainLookup gainLookup;
  // Closes the engine's own audio HTTP client; none when it has none.
  std::function<async::Future<void>()> closeAudioClient;
  logging::ScopedAppLogger logger;
};

class AudioEngine final : public PlaybackEngine,
                          public AudioEngineMaintenancePort,
                          public std::enable_shared_from_this<AudioEngine> {
 public:
  static constexpr const char* kLogTag = "player.engine";
  static constexpr const char* kRouteLogTag = "player.route";
  static constexpr const char* kSmokeAsset = "assets/diagnostics/decoder-smoke.wav";

  static std::shared_ptr<AudioEngine> create(AudioEngineCollaborators with);
  ~AudioEngine() override;
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  async::Stream<Micros> positionStream() override;
  async::Stream<std::optional<Micros>> durationStream() override;
  async::Stream<EnginePlaybackSnapshot> snapshotStream() override;
  async::Stream<EngineTrackCompletion> completionStream() override;
  async::Stream<EngineTrackFailure> failureStream() override;
  async::Stream<PlayerMediaAction> mediaActionStream() override;
  async::Stream<CrossfadeTransitionDue> transitionDueStream() override;
  async::Stream<PlaybackIncidentOutcome> incidentOutcomeStream() override;
  async::Stream<playback_host::WindowsRouteFault> outputRouteFaultStream() override;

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
  void reopenAudioAdmission() override;

  // Proves that both decks play on the route (the decoder smoke asset,
  // silent) before the engine becomes a player's engine; StateError otherwise.
  async::Future<void> qualifyRoutedOutput();

  std::shared_ptr<EngineOutputRoute> route() const { return with_.route; }
  bool admissionOpen() const { return admissionOpen_; }
  bool outputFaulted() const { return outputFaulted_; }
  PlaybackIntent intent() const { return intent_; }
  const std::shared_ptr<CrossfadePlaybackCoordinator>& coordinator() const { return coordinator_; }

  static MediaItem mediaItemOf(const PlayerTrack& track);

 private:
  // A count with a waiter that completes each time the count returns to zero.
  struct TrackedCount {
    int count = 0;
    std::optional<async::Promise<void>> idle;
    void enter() { ++count; }
    void leave();
    async::Future<void> untilZero();
  };
  struct LoadScope {
    std::int64_t generation = 0;
    // Set for a recovery reload: its epoch must hold too.
    std::optional<std::uint64_t> recoveryEpoch;
  };

  explicit AudioEngine(AudioEngineCollaborators with);
  void init();

  bool stale(const LoadScope& scope) const;
  async::Future<void> trackedLoad(std::function<async::Future<void>()> work);
  async::Future<void> loadSteps(PlayerTrack track, std::int64_t selectionEpoch, LoadScope scope, bool bypassCache);
  void cancelPreparations();
  // Waits for the previous turn; the returned promise ends this one.
  std::pair<async::Future<void>, async::Promise<void>> takeInstallTurn();
  void adoptPromotion(const PlayerTrack& track, PromotedStandby promoted, std::int64_t generation);
  async::Future<bool> promoteInTurn(const PlayerTrack& track,
                                    std::function<async::Future<std::optional<PromotedStandby>>()> promote,
                                    std::int64_t generation);
  void disposeQuietly(const std::shared_ptr<PreparedSourceLease>& lease);
  void trackCleanup(async::Future<void> cleanup);
  void publishTransport();
  void onCompleted(const SelectedDeckIdentity& identity);
  void onRouteFault();
  async::Future<void> releaseAfterOutputFault();
  async::Future<AudioEngineReleaseSnapshot> releaseAll();
  AudioEngineReleaseSnapshot releaseSnapshot() const;
  async::Future<std::optional<PlaybackIncidentOutcome>> runRecovery(EngineTrackFailure failure,
                                                                    AudioSourceFailure sourceFailure,
                                                     std::shared_ptr<PreparedSourceLease> failedLease);
  async::Future<void> disposeOnce();

  async::EventLoop* loop_ = &async::EventLoop::current();
  AudioEngineCollaborators with_;
  std::shared_ptr<CrossfadePlaybackCoordinator> coordinator_;

  PlaybackIntent intent_ = PlaybackIntent::paused;
  bool currentTrackIsLive_ = false;
  std::int64_t loadGeneration_ = 0;
  std::uint64_t actionEpoch_ = 0;
  bool admissionOpen_ = true;
  bool outputFaulted_ = false;
  bool disposed_ = false;
  async::Future<void> installChain_ = async::Future<void>::value();
  std::shared_ptr<PreparedSourceLease> currentLease_;
  std::optional<PlayerTrack> currentTrack_;
  std::int64_t selectionEpoch_ = 0;
  std::int64_t leaseGeneration_ = 0;
  TrackedCount loadsInFlight_;
  TrackedCount pendingCleanups_;
  std::set<std::shared_ptr<PreparationCancellation>> activePreparations_;
  std::map<std::string, async::Future<std::optional<PlaybackIncidentOutcome>>> recoveries_;
  std::optional<async::Future<AudioEngineReleaseSnapshot>> releaseInFlight_;
  std::optional<async::Future<void>> outputFaultRelease_;
  async::OnceFuture<void> disposeResult_;

  async::StreamController<PlaybackIncidentOutcome> incidents_ =
      async::StreamController<PlaybackIncidentOutcome>::broadcast();
  async::StreamController<playback_host::WindowsRouteFault> routeFaults_ =
      async::StreamController<playback_host::WindowsRouteFault>::broadcast(true);
  async::StreamController<PlayerMediaAction> noMediaActions_ = async::StreamController<PlayerMediaAction>::broadcast();
  async::Subscription completionSubscription_;
  async::Subscription reportSubscription_;
  async::Subscription routeFaultSubscription_;
  std::optional<SelectedDeckReport> lastReport_;
};

}  // namespace yosk::player
