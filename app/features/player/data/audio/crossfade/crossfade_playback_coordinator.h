#pragma once
// The deck layer of one player's audio engine. Toward the engine it behaves
// like one player (install, play, pause, seek, stop, volume on the selected
// deck, with time-outs) and publishes what the selected deck does together
// with the selection it plays. Behind that, while crossfade is active and the
// player means to play, it prepares the queue successor on the second deck in
// the last 30 s of a track, announces the transition in the last 3 s and,
// once the engine commits it, starts the standby deck, swaps the decks and
// runs a 3 s equal-power fade.
//
// Every asynchronous step re-checks the command and selection generations
// afterwards, so a command that arrived meanwhile always wins over older
// work. Loop thread only; held by shared_ptr (queued work keeps it alive).
// Failures of clean-up steps are logged under "player.crossfade", never
// raised.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/once_future.h"
#include "core/async/serial_queue.h"
#include "core/async/stream.h"
#include "core/logging/app_logger.h"
#include "features/player/data/audio/crossfade/crossfade_contracts.h"
#include "features/player/data/audio/crossfade/crossfade_standby_controller.h"
#include "features/player/data/audio/crossfade/dual_deck_session.h"
#include "features/player/data/audio/crossfade/equal_power_fade.h"
#include "features/player/data/audio/crossfade/selected_deck_relay.h"
#include "features/player/domain/player_track.h"
#include "features/player/domain/queue_projection.h"

namespace yosk::player {

class CrossfadePlaybackCoordinator : public std::enable_shared_from_this<CrossfadePlaybackCoordinator> {
 public:
  static constexpr const char* kLogTag = "player.crossfade";
  static constexpr const char* kDeckLogTag = "player.deck";
  static constexpr std::chrono::seconds kCrossfadeDuration{3};
  static constexpr std::chrono::seconds kStandbyLead{30};
  static constexpr std::chrono::seconds kStartTimeout{30};
  static constexpr std::chrono::seconds kCommandTimeout{5};

  // Read at every test: the setting may change at any time.
  using CrossfadeSetting = std::function<bool()>;
  // The track's loudness gain in dB, if known.
  using GainLookup = std::function<std::optional<double>(const std::string& trackId)>;

  static std::shared_ptr<CrossfadePlaybackCoordinator> create(
      std::shared_ptr<PlaybackAudioDeck> selectedDeck, DualDeckSession::DeckFactory standbyDeckFactory,
      CrossfadeSetting crossfadeSetting, bool routed, GainLookup gainLookup,
      CrossfadeStandbyController::PrepareSource prepareStandbySource, CrossfadeStandbyController::Readiness readiness,
      std::shared_ptr<QueueProjectionConsumerRegistry> queueProjections, logging::ScopedAppLogger logger);

  CrossfadePlaybackCoordinator(const CrossfadePlaybackCoordinator&) = delete;
  CrossfadePlaybackCoordinator& operator=(const CrossfadePlaybackCoordinator&) = delete;

  // --- what the engine reads ---
  // These follow whichever deck is selected (broadcast).
  async::Stream<Micros> positionStream() const;
  async::Stream<std::optional<Micros>> durationStream() const;
  async::Stream<SelectedDeckFailure> failureStream() const;
  // A stream per listener: the current report first (when a selection is
  // playing), then every later one, and the end.
  async::Stream<SelectedDeckReport> reportStream();
  // One identity per selection whose deck reached the completed phase.
  async::Stream<SelectedDeckIdentity> completionStream() const;
  async::Stream<CrossfadeTransitionDue> transitionDueStream() const;
  Micros position() const;
  Micros bufferedPosition() const;
  // What the selected deck plays now; set at once by a promotion, before
  // the relay reports the incoming deck.
  const std::optional<SelectedDeckIdentity>& selectedIdentity() const { return selectedIdentity_; }
  double masterVolume() const;

  // --- selected-deck commands ---
  // The selected deck now plays this selection; applies the track's gain.
  void adoptSelectedIdentity(const std::string& trackId, std::int64_t selectionEpoch,
                             std::shared_ptr<AudioSourceBinding> binding);
  // Ends transitions and loads the source on the selected deck (30 s).
  async::Future<void> installSelected(std::shared_ptr<quenza::AudioSource> source);
  // Starts the selected deck (30 s).
  async::Future<void> play();
  // Ends transitions and pauses the selected deck. After 5 s without an
  // answer the deck is stopped and its selection forgotten (the selection
  // ends reported idle); the call still returns normally.
  async::Future<void> pause();
  // Seeks the selected deck; a stall ends as pause's does.
  async::Future<void> seek(Micros position);
  // Ends transitions, releases the standby and stops the selected deck.
  async::Future<void> stop();
  async::Future<void> setMasterVolume(double volume);
  void applyIntent(PlaybackIntent intent);
  async::Future<void> applyCrossfadeEnabled(bool enabled);

  // --- transitions ---
  // Prepares a track the user selected on the standby deck; the selection
  // generation to promote it with, or none.
  async::Future<std::optional<std::uint64_t>> prepareSelection(const PlayerTrack& track,
                                                               std::int64_t queueGeneration);
  // Crossfades into the prepared selection, or none.
  async::Future<std::optional<PromotedStandby>> promoteSelection(const std::string& trackId,
                                                                 std::int64_t selectionEpoch,
                                                                 std::uint64_t selectionGeneration);
  // Crossfades into the announced successor, or none.
  async::Future<std::optional<PromotedStandby>> promote(const CrossfadeTransitionDue& due,
                                                        std::int64_t selectionEpoch);

  // --- stopping ---
  // Stops everything and forgets the selection; the coordinator stays usable.
  async::Future<void> stopAndReleaseForReuse();
  // Silences and stops everything at once after the output route was lost.
  async::Future<void> stopForOutputLoss();
  // The first half of disposal.
  async::Future<void> beginTeardown();
  // Once; every call answers the same completion.
  async::Future<void> dispose();
  // Loads one source on both decks so that each proves its own route.
  async::Future<void> qualifyRoutedDecks(std::shared_ptr<quenza::AudioSource> source);

  bool crossfadeActive() const;

 private:
  struct RequestedTarget {
    PlayerTrack track;
    std::uint64_t generation = 0;
  };
  using DeckCommand = std::function<async::Future<void>(const std::shared_ptr<PlaybackAudioDeck>&)>;

  CrossfadePlaybackCoordinator(CrossfadeSetting crossfadeSetting, bool routed, GainLookup gainLookup,
                               logging::ScopedAppLogger logger);
  void init(std::shared_ptr<PlaybackAudioDeck> selectedDeck, DualDeckSession::DeckFactory standbyDeckFactory,
            CrossfadeStandbyController::PrepareSource prepareStandbySource,
            CrossfadeStandbyController::Readiness readiness,
            const std::shared_ptr<QueueProjectionConsumerRegistry>& queueProjections);

  void bindRelays(DeckState state = {});
  async::Stream<SelectedDeckFailure> failuresOf(const std::shared_ptr<PlaybackAudioDeck>& deck);
  void onSelectedState(const DeckState& state);
  void onProjection(const EffectiveQueueProjection& projection);
  std::optional<PlayerTrack> successorOf(const EffectiveQueueProjection& projection) const;

  void reconcileStandby();
  async::Future<void> reconcileStandbyOnce();
  void watchPosition();
  void stopWatchingPosition();
  bool withinStandbyLead() const;
  bool positionTickChangesNothing() const;
  bool standbyStillWanted(const PlayerTrack& track) const;
  void maybeAnnounceTransition();
  bool promotableWith(const CrossfadeTransitionDue& due, const StandbyReservation& reservation) const;
  bool selectionStillWanted(std::uint64_t selectionGeneration, std::uint64_t commandGeneration) const;
  void clearRequestedTarget(std::uint64_t selectionGeneration);

  async::Future<std::optional<PromotedStandby>> startAndCommit(std::shared_ptr<StandbyReservation> reservation,
                                                               std::int64_t selectionEpoch,
                                                               std::function<bool()> stillValid);
  async::Future<std::optional<PromotedStandby>> startAndCommitInner(std::shared_ptr<StandbyReservation> reservation,
                                                                    std::int64_t selectionEpoch,
                                                                    std::function<bool()> stillValid);
  void onFadeTick(double incoming, double outgoing, std::uint64_t runGeneration);
  async::Future<void> finalizeFade();
  void completeFade();
  // Who ends the transitions: a command also wins over every step in flight
  // (the command generation moves); switching crossfade off does not.
  enum class TransitionsEndedBy { command, crossfadeOff };
  // Drops the requested selection and finalises the fade (the returned
  // future). The standby is the caller's: pause keeps it, the others release it.
  async::Future<void> endTransitions(TransitionsEndedBy endedBy);

  // `work` bounded by the start time-out; on the time-out the remedy runs as
  // a guarded step, then the time-out is raised. Other errors pass unchanged.
  async::Future<void> withinStartTimeout(std::function<async::Future<void>()> work, std::string remedyName,
                                         std::function<async::Future<void>()> remedy);
  async::Future<void> commandDeck(std::shared_ptr<PlaybackAudioDeck> deck, DeckCommand command, std::string what);
  async::Future<void> guarded(std::string what, std::function<async::Future<void>()> step) const;
  async::Future<void> waitForPromotion() const;
  // Nothing selected: no reports, announcements or completions until the
  // next adoptSelectedIdentity.
  void forgetSelection();
  async::Future<void> disposeOnce();
  async::Future<void> installOnBoth(std::shared_ptr<PlaybackAudioDeck> selected,
                                    std::shared_ptr<PlaybackAudioDeck> second,
                                    std::shared_ptr<quenza::AudioSource> source);

  CrossfadeSetting crossfadeSetting_;
  bool routed_;
  GainLookup gainLookup_;
  logging::ScopedAppLogger logger_;
  std::shared_ptr<DualDeckSession> decks_;
  EqualPowerFade fade_;
  std::shared_ptr<CrossfadeStandbyController> standby_;
  QueueProjectionSubscription queueSubscription_;
  std::shared_ptr<SelectedDeckRelay<Micros>> positionRelay_;
  std::shared_ptr<SelectedDeckRelay<std::optional<Micros>>> durationRelay_;
  std::shared_ptr<SelectedDeckRelay<DeckState>> stateRelay_;
  std::shared_ptr<SelectedDeckRelay<SelectedDeckFailure>> failureRelay_;
  async::StreamController<SelectedDeckReport> reports_;
  async::StreamController<SelectedDeckIdentity> completions_;
  async::StreamController<CrossfadeTransitionDue> transitions_;
  async::Subscription stateSubscription_;
  std::optional<async::Subscription> positionWatch_;

  std::optional<SelectedDeckIdentity> selectedIdentity_;
  std::optional<EffectiveQueueProjection> projection_;
  PlaybackIntent intent_ = PlaybackIntent::paused;
  DeckState lastState_{};
  std::optional<async::Promise<void>> fadeCompletion_;
  std::optional<CrossfadeTransitionDue> lastAnnounced_;
  std::uint64_t commandGeneration_ = 0;
  std::optional<async::Future<std::optional<PromotedStandby>>> promotionInFlight_;
  async::SerialQueue reconcileChain_;
  std::uint64_t selectionGeneration_ = 0;
  std::optional<RequestedTarget> requestedTarget_;
  bool completionEmitted_ = false;
  bool tearingDown_ = false;
  bool disposed_ = false;
  bool outputLost_ = false;
  async::OnceFuture<void> disposeResult_;
};

}  // namespace yosk::player
