/*
 * Plays through a selected deck and a second one that is standby before a crossfade and retiring
 * during it. Queue projections, position ticks and intent changes lead to one chained
 * reconciliation, which reserves, revalidates or releases the successor on the standby deck. A
 * promotion starts the reserved deck, then moves roles, identity and relays over without
 * suspending, and the fade drives both gains until finalizeFade() stops the outgoing deck. Work
 * that resumes after a wait compares generation counters, which commands and selections advance,
 * to learn whether it is still wanted.
 */
#include "features/player/data/audio/crossfade/crossfade_playback_coordinator.h"

#include <utility>
#include <vector>

#include "core/async/attempt.h"
#include "core/utils/errors.h"

namespace yosk::player {

namespace {

// The window is as long as the fade, so a transition announced at its edge still has a whole
// fade's worth of the outgoing track left.
constexpr Micros kAnnouncementWindow = CrossfadePlaybackCoordinator::kCrossfadeDuration;
constexpr DeckState kIdle{DeckProcessingPhase::idle, false};
// Seeds lastState_ at a promotion. The incoming deck's play() has succeeded by then, and without
// the seed a new report stream could replay the outgoing deck's state under the incoming identity.
constexpr DeckState kStartedIncoming{DeckProcessingPhase::ready, true};

using OptionalPromotion = std::optional<PromotedStandby>;

// What the failure relay follows while nothing is selected.
async::Stream<SelectedDeckFailure> noFailures() {
  auto empty = async::StreamController<SelectedDeckFailure>::broadcast(true);
  empty.close();
  return empty.stream();
}

}  // namespace

CrossfadePlaybackCoordinator::CrossfadePlaybackCoordinator(CrossfadeSetting crossfadeSetting, bool routed,
                                                           GainLookup gainLookup, logging::ScopedAppLogger logger)
    : crossfadeSetting_(std::move(crossfadeSetting)),
      routed_(routed),
      gainLookup_(std::move(gainLookup)),
      logger_(std::move(logger)) {}

std::shared_ptr<CrossfadePlaybackCoordinator> CrossfadePlaybackCoordinator::create(
    std::shared_ptr<PlaybackAudioDeck> selectedDeck, DualDeckSession::DeckFactory standbyDeckFactory,
    CrossfadeSetting crossfadeSetting, bool routed, GainLookup gainLookup,
    CrossfadeStandbyController::PrepareSource prepareStandbySource, CrossfadeStandbyController::Readiness readiness,
    std::shared_ptr<QueueProjectionConsumerRegistry> queueProjections, logging::ScopedAppLogger logger) {
  std::shared_ptr<CrossfadePlaybackCoordinator> coordinator(new CrossfadePlaybackCoordinator(
      std::move(crossfadeSetting), routed, std::move(gainLookup), std::move(logger)));
  // Wiring waits until a shared_ptr owns the object: inside the constructor weak_from_this() would
  // yield an empty pointer, and the hooks would never find their coordinator.
  coordinator->init(std::move(selectedDeck), std::move(standbyDeckFactory), std::move(prepareStandbySource),
                    std::move(readiness), queueProjections);
  return coordinator;
}

void CrossfadePlaybackCoordinator::init(std::shared_ptr<PlaybackAudioDeck> selectedDeck,
                                        DualDeckSession::DeckFactory standbyDeckFactory,
                                        CrossfadeStandbyController::PrepareSource prepareStandbySource,
                                        CrossfadeStandbyController::Readiness readiness,
                                        const std::shared_ptr<QueueProjectionConsumerRegistry>& queueProjections) {
  // The hooks capture this weak pointer because the coordinator owns the relays, the standby
  // controller and the subscriptions that keep them; a strong capture would be a cycle that never
  // lets it go.
  std::weak_ptr<CrossfadePlaybackCoordinator> weak = weak_from_this();
  positionRelay_ = SelectedDeckRelay<Micros>::create(
      [](const std::shared_ptr<PlaybackAudioDeck>& deck) { return deck->positionStream(); });
  durationRelay_ = SelectedDeckRelay<std::optional<Micros>>::create(
      [](const std::shared_ptr<PlaybackAudioDeck>& deck) { return deck->durationStream(); });
  stateRelay_ = SelectedDeckRelay<DeckState>::create(
      [](const std::shared_ptr<PlaybackAudioDeck>& deck) { return deck->stateStream(); });
  failureRelay_ = SelectedDeckRelay<SelectedDeckFailure>::create(
      [weak](const std::shared_ptr<PlaybackAudioDeck>& deck) -> async::Stream<SelectedDeckFailure> {
        auto self = weak.lock();
        return self ? self->failuresOf(deck) : noFailures();
      });
  // reports_, completions_, transitions_ and the completed reconcile chain
  // are members, built before this runs.
  decks_ = DualDeckSession::create(std::move(selectedDeck), std::move(standbyDeckFactory), logger_);
  standby_ = CrossfadeStandbyController::create(
      decks_, std::move(prepareStandbySource), std::move(readiness),
      [weak](const PlayerTrack& track) {
        auto self = weak.lock();
        return self && self->standbyStillWanted(track);
      },
      [weak] {
        if (auto self = weak.lock()) self->maybeAnnounceTransition();
      },
      logger_);
  bindRelays();
  stateSubscription_ = stateRelay_->stream().listen([weak](const DeckState& state) {
    if (auto self = weak.lock()) self->onSelectedState(state);
  });
  // Subscribed last, since a projection starts a reconciliation and that needs the decks, the
  // standby controller and the position relay to exist.
  queueSubscription_ = queueProjections->subscribe(
      std::function<void(const EffectiveQueueProjection&)>([weak](const EffectiveQueueProjection& projection) {
        if (auto self = weak.lock()) self->onProjection(projection);
      }));
}

// --- streams and values ---

async::Stream<Micros> CrossfadePlaybackCoordinator::positionStream() const { return positionRelay_->stream(); }

async::Stream<std::optional<Micros>> CrossfadePlaybackCoordinator::durationStream() const {
  return durationRelay_->stream();
}

async::Stream<SelectedDeckFailure> CrossfadePlaybackCoordinator::failureStream() const {
  return failureRelay_->stream();
}

// Gives each caller a stream of its own that opens with the current identity and last state, so a
// late listener need not wait for the next change. With nothing selected there is no replay. The
// replay is added before the subscription to reports_, so it comes ahead of the reports that
// follow.
async::Stream<SelectedDeckReport> CrossfadePlaybackCoordinator::reportStream() {
  auto out = async::StreamController<SelectedDeckReport>::singleSubscription();
  auto upstream = std::make_shared<async::Subscription>();
  std::weak_ptr<CrossfadePlaybackCoordinator> weak = weak_from_this();
  // The forwarding listener holds the stream until its listener cancels or
  // the reports end; the hooks hold it weakly.
  out.setOnListen([weak, weakOut = out.weak(), upstream] {
    auto target = weakOut.lock();
    if (!target) return;
    auto self = weak.lock();
    if (!self) {
      // With the coordinator gone no report can come any more, so the stream ends instead of
      // leaving its listener waiting.
      target->close();
      return;
    }
    if (self->selectedIdentity_) target->add(SelectedDeckReport{*self->selectedIdentity_, self->lastState_});
    *upstream = self->reports_.stream().listen(
        [out = *target](const SelectedDeckReport& report) {
          if (!out.isClosed()) out.add(report);
        },
        [out = *target](std::exception_ptr error) {
          if (!out.isClosed()) out.addError(error);
        },
        [out = *target] { out.close(); });
  });
  out.setOnCancel([upstream] { upstream->cancel(); });
  return out.stream();
}

async::Stream<SelectedDeckIdentity> CrossfadePlaybackCoordinator::completionStream() const {
  return completions_.stream();
}

async::Stream<CrossfadeTransitionDue> CrossfadePlaybackCoordinator::transitionDueStream() const {
  return transitions_.stream();
}

Micros CrossfadePlaybackCoordinator::position() const { return decks_->selected()->position(); }

Micros CrossfadePlaybackCoordinator::bufferedPosition() const { return decks_->selected()->bufferedPosition(); }

double CrossfadePlaybackCoordinator::masterVolume() const { return decks_->masterVolume(); }

bool CrossfadePlaybackCoordinator::crossfadeActive() const {
  // The setting is read again on each call, so code that asks after a suspension notices a switch
  // made meanwhile. An empty setting function counts as off.
  return routed_ && crossfadeSetting_ && crossfadeSetting_() && !disposed_ && !tearingDown_;
}

// --- relays, reports and the selected identity ---

void CrossfadePlaybackCoordinator::bindRelays(DeckState state) {
  // The four relays move together; otherwise a listener could see the position of one deck beside
  // the state of the other.
  const auto& deck = decks_->selected();
  positionRelay_->bind(deck);
  durationRelay_->bind(deck);
  stateRelay_->bind(deck);
  failureRelay_->bind(deck);
  lastState_ = state;
}

async::Stream<SelectedDeckFailure> CrossfadePlaybackCoordinator::failuresOf(
    const std::shared_ptr<PlaybackAudioDeck>& deck) {
  // Without an identity a failure could not be attributed. The stream chosen here lasts until the
  // next bind, so the relay has to be bound again once an identity is adopted.
  if (!selectedIdentity_) return noFailures();
  std::weak_ptr<CrossfadePlaybackCoordinator> weak = weak_from_this();
  std::weak_ptr<PlaybackAudioDeck> weakDeck = deck;
  // The identity is copied when the relay binds, so a failure names the selection it was bound
  // for. State and position are read only when the error arrives, to show where playback stood.
  return deck->failureStream().map([weak, weakDeck, identity = *selectedIdentity_](const DeckFailure& failure) {
    auto self = weak.lock();
    auto source = weakDeck.lock();
    return SelectedDeckFailure{identity, failure.error, self ? self->lastState_ : DeckState{},
                               source ? source->position() : Micros{0}};
  });
}

void CrossfadePlaybackCoordinator::onSelectedState(const DeckState& state) {
  // Stored even while nothing is selected, because mapped failures and the replay in
  // reportStream() read it.
  lastState_ = state;
  if (!selectedIdentity_ || reports_.isClosed()) return;
  reports_.add(SelectedDeckReport{*selectedIdentity_, state});
  // One completion per adopted identity: if the deck reports the completed phase twice in a row,
  // both go out as reports but only the first as a completion. The flag is cleared when an
  // identity is adopted or forgotten.
  if (state.phase == DeckProcessingPhase::completed && !completionEmitted_) {
    completionEmitted_ = true;
    completions_.add(*selectedIdentity_);
  }
}

void CrossfadePlaybackCoordinator::adoptSelectedIdentity(const std::string& trackId, std::int64_t selectionEpoch,
                                                         std::shared_ptr<AudioSourceBinding> binding) {
  selectedIdentity_ = SelectedDeckIdentity{trackId, selectionEpoch, std::move(binding)};
  // Bound after the identity is set, because failuresOf() copies it at that moment. In the other
  // order, failures of the new track would carry the previous track's identity.
  failureRelay_->bind(decks_->selected());
  // Cleared even when the same track is adopted again, so that the new selection can announce its
  // transition and complete in its own right.
  lastAnnounced_.reset();
  completionEmitted_ = false;
  std::optional<double> gain = gainLookup_ ? gainLookup_(trackId) : std::nullopt;
  auto deck = decks_->selected();
  // Not awaited, so that adoption stays synchronous and a promotion can call it in the middle of
  // its commit. A track without a known gain is set to 0 dB explicitly, so that nothing depends on
  // what the deck had before.
  async::detach(guarded("setting the selected deck track gain",
                        [deck, gainDb = gain.value_or(0.0)] { return deck->setTrackGain(gainDb); }));
}

void CrossfadePlaybackCoordinator::onProjection(const EffectiveQueueProjection& projection) {
  projection_ = projection;
  reconcileStandby();
}

std::optional<PlayerTrack> CrossfadePlaybackCoordinator::successorOf(
    const EffectiveQueueProjection& projection) const {
  // The projection and the selection are updated separately and may disagree for a while. A queue
  // whose current track is not the selected one says nothing about what follows the selected one,
  // so it yields no successor.
  if (!selectedIdentity_ || projection.currentTrackId != selectedIdentity_->id || projection.successors.empty()) {
    return std::nullopt;
  }
  return projection.successors.front();
}

// --- standby reconciliation ---

void CrossfadePlaybackCoordinator::reconcileStandby() {
  if (disposed_) return;
  auto self = shared_from_this();
  // Passes go through the chain so that two of them do not interleave at their suspension points.
  // The strong reference keeps the coordinator alive for a pass that is still waiting its turn.
  auto reconciled = reconcileChain_.run([self] { return self->reconcileStandbyOnce(); });
  reconciled.catchError([self](std::exception_ptr error) {
    self->logger_.warn(kLogTag, "reconciling the standby successor failed", logging::LoggedError(error));
  });
}

// One pass towards the standby that is wanted now. It loops only after releasing a reservation or
// preparation for another track, since projection, intent or selection may have changed during
// that wait and the successor has to be worked out afresh.
async::Future<void> CrossfadePlaybackCoordinator::reconcileStandbyOnce() {
  // A member coroutine keeps only a raw this, so a local shared_ptr holds the object across its
  // suspensions. The other coroutines here that take self do it for the same reason.
  auto self = shared_from_this();
  while (true) {
    if (disposed_) co_return;
    if (!crossfadeActive() || intent_ != PlaybackIntent::playing) {
      requestedTarget_.reset();
      auto releasing = standby_->release();
      // The watch is dropped before the release is awaited, not after, so that position ticks do
      // not queue further passes while it is pending.
      stopWatchingPosition();
      co_await releasing;
      co_return;
    }
    watchPosition();
    // A requested target means prepareSelection() is using the standby deck for a chosen track,
    // and the queue's successor must not push it out.
    if (requestedTarget_ || !projection_ || !selectedIdentity_) co_return;
    const auto successor = successorOf(*projection_);
    if (!successor) {
      auto releasing = standby_->release();
      co_await releasing;
      co_return;
    }
    if (standby_->targets(successor->id)) {
      // The queue changed around an unchanged successor. Moving the reservation from, say,
      // generation 4 to 5 keeps what is already prepared; the announcement is tried again because
      // it is refused while the two generations differ.
      standby_->revalidate(projection_->generation);
      maybeAnnounceTransition();
      co_return;
    }
    if (standby_->reservation() || standby_->hasPreparationInFlight()) {
      auto releasing = standby_->release();
      co_await releasing;
      continue;
    }
    // A retiring deck is still fading out and cannot take another track; finalizeFade() reconciles
    // again once it is free. Outside the lead nothing is prepared yet, and a later position tick
    // brings the next attempt.
    if (decks_->role() != SecondDeckRole::retiring && withinStandbyLead()) {
      standby_->requestPreparation(*successor, projection_->generation);
    }
    co_return;
  }
}

void CrossfadePlaybackCoordinator::watchPosition() {
  // Each active pass calls this, so the guard keeps it to a single listener.
  if (positionWatch_) return;
  std::weak_ptr<CrossfadePlaybackCoordinator> weak = weak_from_this();
  positionWatch_ = positionRelay_->stream().listen([weak](const Micros&) {
    auto self = weak.lock();
    if (!self) return;
    if (!self->positionTickChangesNothing()) self->reconcileStandby();
    // Tried on each tick, even when no reconciliation is needed, because the passing of time alone
    // can bring the track into the announcement window.
    self->maybeAnnounceTransition();
  });
}

// A tick arrives up to every 16 ms on every player; most find the standby
// already as wanted, and a reconciliation would only cost a coroutine. The
// cases below are those where reconcileStandbyOnce() does nothing.
bool CrossfadePlaybackCoordinator::positionTickChangesNothing() const {
  // While a pass is queued or running, what is seen here may be about to change, so the tick is
  // not skipped. The checks below follow the order of reconcileStandbyOnce(); a branch added there
  // needs its counterpart here, or ticks would pass over its work.
  if (!reconcileChain_.isIdle() || disposed_ || !positionWatch_) return false;
  if (!crossfadeActive() || intent_ != PlaybackIntent::playing) return false;
  if (requestedTarget_ || !projection_ || !selectedIdentity_) return true;
  const auto successor = successorOf(*projection_);
  if (!successor) return false;
  // Revalidating to the same generation changes nothing; the tick announces.
  if (standby_->targets(successor->id)) return standby_->validFor(projection_->generation);
  // The standby is busy with something other than the successor, which a pass has to release.
  if (standby_->reservation() || standby_->hasPreparationInFlight()) return false;
  return decks_->role() == SecondDeckRole::retiring || !withinStandbyLead();
}

void CrossfadePlaybackCoordinator::stopWatchingPosition() { positionWatch_.reset(); }

bool CrossfadePlaybackCoordinator::withinStandbyLead() const {
  const auto& deck = decks_->selected();
  const auto duration = deck->duration();
  // An unknown or zero duration is never within the lead. A track no longer than the lead
  // qualifies from its start, and a position past the end gives a negative difference, which
  // qualifies too.
  return duration && *duration > Micros::zero() && *duration - deck->position() <= Micros(kStandbyLead);
}

bool CrossfadePlaybackCoordinator::standbyStillWanted(const PlayerTrack& track) const {
  if (!crossfadeActive() || intent_ != PlaybackIntent::playing) return false;
  // Without a requested target the queue decides, so a track being prepared for an earlier
  // successor is no longer wanted once the projection moves on.
  if (!requestedTarget_) {
    const auto successor = projection_ ? successorOf(*projection_) : std::nullopt;
    return successor && successor->id == track.id;
  }
  // A requested target takes precedence over the queue, but only for the latest selection: one
  // made as generation 3 no longer counts when selectionGeneration_ is 4.
  return requestedTarget_->generation == selectionGeneration_ && requestedTarget_->track.id == track.id;
}

// Can be called at any time and as often as wanted. It announces only when selection, projection
// and reservation agree on the current track, the successor and the queue generation.
void CrossfadePlaybackCoordinator::maybeAnnounceTransition() {
  if (!crossfadeActive() || intent_ != PlaybackIntent::playing) return;
  if (decks_->role() == SecondDeckRole::retiring) return;
  const auto& reservation = standby_->reservation();
  if (!reservation || !selectedIdentity_ || !projection_) return;
  if (projection_->currentTrackId != selectedIdentity_->id) return;
  if (projection_->generation != reservation->queueGeneration) return;
  const auto successor = successorOf(*projection_);
  if (!successor || successor->id != reservation->track.id) return;
  const auto& deck = decks_->selected();
  const auto duration = deck->duration();
  if (!duration || *duration <= Micros::zero()) return;
  const auto remaining = *duration - deck->position();
  // For a 200 s track and the 3 s window, position 197 s leaves exactly 3 s and is announced,
  // while 196.9 s leaves 3.1 s and is not. With nothing left there is no sound to fade out, so no
  // transition is announced.
  if (remaining <= Micros::zero() || remaining > kAnnouncementWindow) return;
  CrossfadeTransitionDue due{selectedIdentity_->id, selectedIdentity_->selectionEpoch, reservation->track.id,
                             reservation->queueGeneration};
  // The comparison includes epoch and queue generation. Repeated ticks are therefore silent, while
  // the same successor under a new generation is announced again, which it needs because
  // promotableWith() refuses the older announcement.
  if (lastAnnounced_ == due) return;
  // Recorded before it is sent, so a listener that leads back into this method finds it already
  // announced.
  lastAnnounced_ = due;
  transitions_.add(due);
}

// --- promotion ---

bool CrossfadePlaybackCoordinator::promotableWith(const CrossfadeTransitionDue& due,
                                                  const StandbyReservation& reservation) const {
  // Compares an announcement with the present state, as selection, queue or reservation may have
  // moved on since it was sent. One made for generation 7 is refused once the projection is at 8,
  // even if the successor is still the same.
  if (!crossfadeActive() || decks_->role() == SecondDeckRole::retiring) return false;
  if (!selectedIdentity_ || !projection_) return false;
  if (due.selectedId != selectedIdentity_->id || due.selectionEpoch != selectedIdentity_->selectionEpoch) return false;
  if (due.successorId != reservation.track.id) return false;
  if (due.queueGeneration != reservation.queueGeneration || due.queueGeneration != projection_->generation) {
    return false;
  }
  if (projection_->currentTrackId != due.selectedId) return false;
  return !projection_->successors.empty() && projection_->successors.front().id == due.successorId;
}

async::Future<OptionalPromotion> CrossfadePlaybackCoordinator::promote(const CrossfadeTransitionDue& due,
                                                                       std::int64_t selectionEpoch) {
  auto reservation = standby_->reservation();
  if (!reservation || !promotableWith(due, *reservation)) return async::Future<OptionalPromotion>::value(std::nullopt);
  std::weak_ptr<CrossfadePlaybackCoordinator> weak = weak_from_this();
  // The conditions are passed on as a function because they have to hold twice: now, and again
  // after the incoming deck has started. It shares ownership of the reservation but holds the
  // coordinator weakly.
  return startAndCommit(reservation, selectionEpoch, [weak, due, reservation] {
    auto self = weak.lock();
    return self && self->promotableWith(due, *reservation);
  });
}

bool CrossfadePlaybackCoordinator::selectionStillWanted(std::uint64_t selectionGeneration,
                                                        std::uint64_t commandGeneration) const {
  // Two counters are needed because a newer prepareSelection() advances only selectionGeneration_,
  // while pause(), stop() and installSelected() advance only commandGeneration_. Either one makes
  // the earlier selection obsolete.
  return !disposed_ && selectionGeneration == selectionGeneration_ && commandGeneration == commandGeneration_ &&
         intent_ == PlaybackIntent::playing && crossfadeActive();
}

void CrossfadePlaybackCoordinator::clearRequestedTarget(std::uint64_t selectionGeneration) {
  // A newer selection may have replaced the target during a wait. A call of generation 4 that
  // resumes late must leave the target of generation 5 in place.
  if (requestedTarget_ && requestedTarget_->generation == selectionGeneration) requestedTarget_.reset();
}

// Gets a chosen track onto the standby deck and returns the selection generation, which
// promoteSelection() takes as its token. An empty result means that the track is not held or that
// the selection was overtaken.
async::Future<std::optional<std::uint64_t>> CrossfadePlaybackCoordinator::prepareSelection(
    const PlayerTrack& track, std::int64_t queueGeneration) {
  auto self = shared_from_this();
  if (!crossfadeActive() || intent_ != PlaybackIntent::playing || decks_->role() == SecondDeckRole::retiring) {
    co_return std::nullopt;
  }
  const auto g = ++selectionGeneration_;
  const auto c = commandGeneration_;
  // Copied because the parameter is a reference, and the object it refers to may be gone after the
  // first suspension.
  const PlayerTrack wanted = track;
  if (!standby_->holds(wanted.id)) {
    // Set before the first wait, so that a reconciliation running meanwhile leaves the standby
    // deck alone and standbyStillWanted() answers for this track instead of the queue's successor.
    requestedTarget_ = RequestedTarget{wanted, g};
    // A standby already aimed at this track is kept, so its preparation is not thrown away; one
    // aimed at another track has to go first.
    if (!standby_->targets(wanted.id)) {
      auto releasing = standby_->release();
      co_await releasing;
    }
    if (!selectionStillWanted(g, c)) {
      clearRequestedTarget(g);
      co_return std::nullopt;
    }
    auto preparing = standby_->prepare(wanted, queueGeneration);
    co_await preparing;
    clearRequestedTarget(g);
  }
  // The end of prepare() alone proves nothing: the selection must still be current and the track
  // actually held.
  if (selectionStillWanted(g, c) && standby_->holds(wanted.id)) co_return g;
  co_return std::nullopt;
}

async::Future<OptionalPromotion> CrossfadePlaybackCoordinator::promoteSelection(const std::string& trackId,
                                                                                std::int64_t selectionEpoch,
                                                                                std::uint64_t selectionGeneration) {
  auto reservation = standby_->reservation();
  // Unlike promote(), this does not consult the queue, as the chosen track need not be the next
  // one. The token from prepareSelection() and the id of the reserved track have to match instead.
  if (selectionGeneration != selectionGeneration_ || !crossfadeActive() || !reservation ||
      reservation->track.id != trackId) {
    return async::Future<OptionalPromotion>::value(std::nullopt);
  }
  std::weak_ptr<CrossfadePlaybackCoordinator> weak = weak_from_this();
  return startAndCommit(reservation, selectionEpoch, [weak, selectionGeneration] {
    auto self = weak.lock();
    return self && selectionGeneration == self->selectionGeneration_ && self->crossfadeActive() &&
           self->decks_->role() != SecondDeckRole::retiring;
  });
}

async::Future<OptionalPromotion> CrossfadePlaybackCoordinator::startAndCommit(
    std::shared_ptr<StandbyReservation> reservation, std::int64_t selectionEpoch, std::function<bool()> stillValid) {
  auto inner = startAndCommitInner(std::move(reservation), selectionEpoch, std::move(stillValid));
  // Remembered so that the stopping and teardown paths can wait for a promotion that is still
  // starting its deck.
  promotionInFlight_ = inner;
  auto self = shared_from_this();
  return inner.whenComplete([self, inner] {
    // A later promotion may have taken the slot by now, so each one clears only its own entry.
    if (self->promotionInFlight_ && self->promotionInFlight_->isSameAs(inner)) self->promotionInFlight_.reset();
  });
}

// Works in two stages: it starts the reserved deck, which takes time, and then commits. Until the
// commit the roles, identity and relays are unchanged, so a promotion that gives up leaves the
// selected deck playing.
async::Future<OptionalPromotion> CrossfadePlaybackCoordinator::startAndCommitInner(
    std::shared_ptr<StandbyReservation> reservation, std::int64_t selectionEpoch, std::function<bool()> stillValid) {
  auto self = shared_from_this();
  // Taken before the start, so that a command issued while the deck is starting shows up as a
  // difference afterwards.
  const auto c = commandGeneration_;
  const std::string id = reservation->track.id;
  const auto deck = reservation->deck;

  // attempt() turns an error or timeout into a value. That lets the recovery below use co_await,
  // which C++ does not allow inside a catch handler.
  auto starting = async::attempt([&] { return deck->play().timeout(kStartTimeout); });
  auto started = co_await starting;
  if (started.failed()) {
    logger_.warn(kLogTag, "starting the incoming deck failed for " + id, logging::LoggedError(started.error()));
    // A start that timed out may still have set the deck going, so it is paused. The reservation
    // itself is left in place.
    auto pausing = guarded("pausing an unstarted incoming deck", [deck] { return deck->pause(); });
    co_await pausing;
    co_return std::nullopt;
  }

  // The world may have changed during the start. Comparing the reservation pointers also catches a
  // new reservation for the same track, which comparing ids would miss; stillValid() adds the
  // conditions of the promotion's caller.
  if (disposed_ || c != commandGeneration_ || intent_ != PlaybackIntent::playing ||
      standby_->reservation() != reservation || !stillValid()) {
    auto pausing = guarded("pausing a superseded incoming deck", [deck] { return deck->pause(); });
    co_await pausing;
    async::detach(standby_->release());
    co_return std::nullopt;
  }

  // From here until the fade has started nothing is awaited, so no other work on the loop finds
  // the roles swapped but the identity or relays still old.
  auto taken = standby_->take(id);
  // Comes before adoptSelectedIdentity() and bindRelays(), as both act on decks_->selected(),
  // which has to be the incoming deck by then.
  decks_->beginOverlap();
  // The outgoing gain comes first and the incoming one second: a fade begins at 1.0 and 0.0 and is
  // finalised at 0.0 and 1.0.
  decks_->setGains(1.0, 0.0);
  adoptSelectedIdentity(id, selectionEpoch, taken->lease ? taken->lease->binding() : nullptr);
  async::detach(decks_->writeVolumes());
  bindRelays(kStartedIncoming);
  // Created before the fade starts, so that its end always finds a completion to fulfil.
  fadeCompletion_.emplace();
  auto fadeDone = fadeCompletion_->future();
  std::weak_ptr<CrossfadePlaybackCoordinator> weak = weak_from_this();
  fade_.start(
      [weak] {
        if (auto s = weak.lock()) async::detach(s->finalizeFade());
      },
      [weak](double incoming, double outgoing, std::uint64_t runGeneration) {
        if (auto s = weak.lock()) s->onFadeTick(incoming, outgoing, runGeneration);
      });
  // Returned while the fade is still running. The engine can take over the lease at once and use
  // fadeDone to learn when the outgoing deck has been dealt with.
  co_return PromotedStandby{taken->lease, fadeDone};
}

void CrossfadePlaybackCoordinator::onFadeTick(double incoming, double outgoing, std::uint64_t runGeneration) {
  // The fade passes the incoming gain first, while setGains() expects the outgoing one first;
  // leaving them in the same order would run the fade backwards. Halfway through, both are about
  // 0.71, whose squares add up to 1.
  decks_->setGains(outgoing, incoming);
  std::weak_ptr<CrossfadePlaybackCoordinator> weak = weak_from_this();
  // The condition stops holding once this run is cancelled or another has begun, so a delayed
  // write of an intermediate gain can be told from a current one and need not override the final
  // gains.
  async::detach(decks_->writeVolumes([weak, runGeneration] {
    auto self = weak.lock();
    return self && self->fade_.runGeneration() == runGeneration && self->fade_.isRunning();
  }));
}

// Serves both a fade that has run its course and a command that cuts one short. With no fade under
// way there is no retiring deck and no completion, so it only sets the selected deck to full gain.
async::Future<void> CrossfadePlaybackCoordinator::finalizeFade() {
  auto self = shared_from_this();
  fade_.cancel();
  // After an output loss no volumes are written; the retiring deck, if there is one, is just taken
  // out of the overlap and stopped.
  if (outputLost_) {
    auto outgoing = decks_->endOverlap();
    if (outgoing) {
      auto stopping = guarded("stopping the output-lost retiring deck", [outgoing] { return outgoing->stop(); });
      co_await stopping;
    }
    completeFade();
    co_return;
  }
  decks_->setGains(0.0, 1.0);
  const auto outgoing = decks_->role() == SecondDeckRole::retiring ? decks_->second() : nullptr;
  // The outgoing deck is silenced before it is stopped. The outcome of the write is deliberately
  // not examined, since a failed volume write must not leave that deck playing.
  auto writing = async::attempt(decks_->writeVolumes());
  co_await writing;
  if (outgoing) {
    decks_->endOverlap();
    auto stopping = guarded("stopping the outgoing deck", [outgoing] { return outgoing->stop(); });
    co_await stopping;
  }
  // Completed after the stop has been awaited, so whoever waits for fadeDone does not go on while
  // the outgoing deck is still stopping.
  completeFade();
  // The second deck is free again, and a successor that was passed over while it was retiring can
  // now be prepared.
  if (outgoing) reconcileStandby();
}

void CrossfadePlaybackCoordinator::completeFade() {
  // Taken out of the member before it completes, so that a second call finds nothing and a
  // continuation that starts another fade keeps its own completion. The explicit reset is needed
  // because a moved-from optional still counts as holding a value.
  auto completion = std::move(fadeCompletion_);
  fadeCompletion_.reset();
  if (completion && !completion->isCompleted()) completion->complete();
}

// --- selected-deck commands ---

// Not a coroutine: the caller awaits the finalisation directly, so that no
// extra microtask runs between it and the caller's next step.
async::Future<void> CrossfadePlaybackCoordinator::endTransitions(TransitionsEndedBy endedBy) {
  // Advancing the counter makes a promotion that is still starting its deck give up when it
  // resumes. Switching the crossfade off is not a deck command and leaves the counter alone.
  if (endedBy == TransitionsEndedBy::command) ++commandGeneration_;
  requestedTarget_.reset();
  return finalizeFade();
}

async::Future<void> CrossfadePlaybackCoordinator::installSelected(std::shared_ptr<quenza::AudioSource> source) {
  auto self = shared_from_this();
  if (tearingDown_ || disposed_) co_return;
  auto ending = endTransitions(TransitionsEndedBy::command);
  co_await ending;
  auto releasing = standby_->release();
  co_await releasing;
  decks_->setGains(0.0, 1.0);
  auto writing = decks_->writeVolumes();
  co_await writing;
  // Looked up after the waits, as the deck that was selected on entry need not be the selected one
  // any more.
  const auto deck = decks_->selected();
  auto installing = withinStartTimeout([deck, source] { return deck->setSource(source); },
                                       "stopping a deck stuck installing", [deck] { return deck->stop(); });
  co_await installing;
}

// Unlike pause(), this neither ends a fade nor advances commandGeneration_, so a transition under
// way carries on.
async::Future<void> CrossfadePlaybackCoordinator::play() {
  auto self = shared_from_this();
  if (tearingDown_ || disposed_) co_return;
  const auto deck = decks_->selected();
  auto starting = withinStartTimeout([deck] { return deck->play(); }, "pausing a deck stuck starting",
                                     [deck] { return deck->pause(); });
  co_await starting;
}

async::Future<void> CrossfadePlaybackCoordinator::withinStartTimeout(std::function<async::Future<void>()> work,
                                                                     std::string remedyName,
                                                                     std::function<async::Future<void>()> remedy) {
  auto self = shared_from_this();
  auto working = async::attempt([&] { return work().timeout(kStartTimeout); });
  auto worked = co_await working;
  // Only a timeout calls for the remedy, because the deck may still be busy with the work; another
  // error means that the work has ended. The caller gets the original error in both cases, and a
  // failure of the remedy itself is only logged.
  if (worked.failed() && async::isError<TimeoutError>(worked.error())) {
    auto remedying = guarded(std::move(remedyName), std::move(remedy));
    co_await remedying;
  }
  worked.rethrowIfFailed();
}

async::Future<void> CrossfadePlaybackCoordinator::pause() {
  auto self = shared_from_this();
  if (tearingDown_ || disposed_) co_return;
  // Ending the fade first leaves a single deck to pause: the outgoing one is stopped, and the
  // incoming one, by now the selected deck, is paused at full gain.
  auto ending = endTransitions(TransitionsEndedBy::command);
  co_await ending;
  auto pausing = commandDeck(
      decks_->selected(), [](const std::shared_ptr<PlaybackAudioDeck>& deck) { return deck->pause(); }, "pausing");
  co_await pausing;
}

// Leaves a running fade and the command counter alone and moves only the selected deck.
async::Future<void> CrossfadePlaybackCoordinator::seek(Micros position) {
  if (tearingDown_ || disposed_) return async::Future<void>::value();
  return commandDeck(
      decks_->selected(),
      [position](const std::shared_ptr<PlaybackAudioDeck>& deck) { return deck->seek(position); }, "seeking");
}

// The selected identity stays in place, so the states of the stopped deck are still reported under
// it; stopAndReleaseForReuse() is the variant that forgets it.
async::Future<void> CrossfadePlaybackCoordinator::stop() {
  auto self = shared_from_this();
  if (tearingDown_ || disposed_) co_return;
  auto ending = endTransitions(TransitionsEndedBy::command);
  co_await ending;
  auto releasing = standby_->release();
  co_await releasing;
  auto stopping = decks_->selected()->stop();
  co_await stopping;
}

async::Future<void> CrossfadePlaybackCoordinator::setMasterVolume(double volume) {
  if (tearingDown_ || disposed_) return async::Future<void>::value();
  return decks_->setMasterVolume(volume);
}

void CrossfadePlaybackCoordinator::applyIntent(PlaybackIntent intent) {
  if (intent == intent_ || tearingDown_ || disposed_) return;
  intent_ = intent;
  reconcileStandby();
}

async::Future<void> CrossfadePlaybackCoordinator::applyCrossfadeEnabled(bool enabled) {
  auto self = shared_from_this();
  if (tearingDown_ || disposed_) co_return;
  // Only prompts a new pass: whether the crossfade is on is decided by crossfadeActive(), which
  // asks the setting and not this argument.
  if (enabled) {
    reconcileStandby();
    co_return;
  }
  auto ending = endTransitions(TransitionsEndedBy::crossfadeOff);
  co_await ending;
  auto releasing = standby_->release();
  co_await releasing;
  stopWatchingPosition();
}

// Sends one command with a time limit. An error from the deck reaches the caller, whereas a
// timeout is dealt with here by stopping the deck, after which the call ends normally.
async::Future<void> CrossfadePlaybackCoordinator::commandDeck(std::shared_ptr<PlaybackAudioDeck> deck,
                                                              DeckCommand command, std::string what) {
  auto self = shared_from_this();
  std::optional<async::Future<void>> native;
  auto running = async::attempt([&] {
    // Kept apart from its timeout wrapper, so that a late answer can still be noticed after the
    // wrapper has given up.
    native = command(deck);
    return native->timeout(kCommandTimeout);
  });
  auto outcome = co_await running;
  if (!outcome.failed()) co_return;
  if (!async::isError<TimeoutError>(outcome.error())) outcome.rethrowIfFailed();
  logger_.warn(kDeckLogTag, "deck stalled " + what + "; stopping it to let the source go");

  // The native call may still go through. Before the stop has ended, the
  // stop has the last word; after it, the deck would come back paused (or
  // seeked) with its source gone, so it is stopped once more, unless a newer
  // command or selection has taken the deck meanwhile.
  struct AfterStop {
    bool ended = false;
    std::uint64_t commandGeneration = 0;
  };
  // Shared with the callback below, because this coroutine and its locals may be long gone when
  // the answer comes.
  auto afterStop = std::make_shared<AfterStop>();
  std::weak_ptr<CrossfadePlaybackCoordinator> weak = weak_from_this();
  // Held weakly: a call that never answers keeps its callbacks, and the deck
  // holds that call.
  native->onComplete([weak, weakDeck = std::weak_ptr<PlaybackAudioDeck>(deck), what,
                      afterStop](const async::Future<void>& answered) {
    auto self = weak.lock();
    auto deck = weakDeck.lock();
    if (!self || !deck || answered.hasError() || !afterStop->ended) return;
    if (self->disposed_ || self->commandGeneration_ != afterStop->commandGeneration || self->selectedIdentity_ ||
        self->decks_->selected() != deck) {
      return;
    }
    async::detach(
        self->guarded("stopping a deck stuck " + what, [deck] { return deck->stop().timeout(kCommandTimeout); }));
  });

  auto stopping = guarded("stopping a deck stuck " + what, [deck] { return deck->stop().timeout(kCommandTimeout); });
  co_await stopping;
  afterStop->ended = true;
  afterStop->commandGeneration = commandGeneration_;
  // The selection that deck played is over: it is no longer reported, and
  // nothing is prepared or announced for it.
  if (decks_->selected() == deck && selectedIdentity_) {
    // Sent while the identity is still set, since onSelectedState() reports nothing without one.
    // Listeners thus see the old selection go idle before it is forgotten.
    if (lastState_ != kIdle) onSelectedState(kIdle);
    forgetSelection();
    // Bound again with no identity, which gives the relay an empty stream, so later errors of this
    // deck are not reported for the selection that has ended.
    failureRelay_->bind(deck);
  }
}

// For steps whose failure must not hold up the steps after them: an error is logged under the
// given name and goes no further.
async::Future<void> CrossfadePlaybackCoordinator::guarded(std::string what,
                                                          std::function<async::Future<void>()> step) const {
  // Copied into the coroutine, so that logging after the wait does not need the coordinator, which
  // may be gone when the call was detached.
  const auto logger = logger_;
  auto running = async::attempt([&] { return step(); });
  auto outcome = co_await running;
  if (outcome.failed()) logger.warn(kLogTag, what + " failed", logging::LoggedError(outcome.error()));
}

// --- stopping ---

async::Future<void> CrossfadePlaybackCoordinator::waitForPromotion() const {
  if (!promotionInFlight_) return async::Future<void>::value();
  // Those who wait here only need to know that the promotion is over. Its result and its error
  // belong to the caller that asked for it.
  return promotionInFlight_->then([](const OptionalPromotion&) {}).catchError([](std::exception_ptr) {});
}

async::Future<void> CrossfadePlaybackCoordinator::stopAndReleaseForReuse() {
  auto self = shared_from_this();
  if (disposed_) co_return;
  // Counters, target, fade and preparation are dealt with before the first wait, so that work
  // resuming in the meantime already finds itself outdated. tearingDown_ stays unset, which is
  // what allows playback to be started again afterwards.
  ++commandGeneration_;
  ++selectionGeneration_;
  requestedTarget_.reset();
  fade_.cancel();
  stopWatchingPosition();
  standby_->cancelPreparation();
  if (const auto& reservation = standby_->reservation()) {
    auto deck = reservation->deck;
    // Comes before the wait for the promotion, which may itself be waiting for this deck's play()
    // to answer.
    auto stopping = guarded("stopping a deck mid-start", [deck] { return deck->stop(); });
    co_await stopping;
  }
  auto reconciled = reconcileChain_.tail();
  co_await reconciled;
  auto promoted = waitForPromotion();
  co_await promoted;
  auto finalizing = finalizeFade();
  co_await finalizing;
  auto releasing = standby_->release();
  co_await releasing;
  // Looked up only now, when the pending passes, the promotion and the fade are over.
  const auto selected = decks_->selected();
  auto stopping = guarded("stopping the selected deck", [selected] { return selected->stop(); });
  co_await stopping;
  // Forgotten last, so that states the deck sends while it stops are still reported under its
  // identity.
  forgetSelection();
}

void CrossfadePlaybackCoordinator::forgetSelection() {
  selectedIdentity_.reset();
  lastAnnounced_.reset();
  completionEmitted_ = false;
  // reportStream() would otherwise replay the old state as the first report of the next selection.
  lastState_ = kIdle;
}

async::Future<void> CrossfadePlaybackCoordinator::stopForOutputLoss() {
  if (disposed_) return async::Future<void>::value();
  // Set ahead of the steps below, because finalizeFade() reads it to leave out the volume writes.
  outputLost_ = true;
  ++commandGeneration_;
  ++selectionGeneration_;
  requestedTarget_.reset();
  // Assigned directly, as applyIntent() would also queue a reconciliation.
  intent_ = PlaybackIntent::paused;
  fade_.cancel();
  stopWatchingPosition();
  standby_->cancelPreparation();
  // Here the selection is forgotten before the decks stop, so the states they send on the way down
  // are not reported as belonging to it.
  forgetSelection();
  std::vector<async::Future<void>> steps;
  // The steps are launched one after another and awaited together, so that silencing the decks
  // does not wait for a promotion or a release to finish.
  steps.push_back(decks_->silenceAndStopAll());
  steps.push_back(standby_->release());
  steps.push_back(waitForPromotion());
  steps.push_back(finalizeFade());
  return async::Future<void>::all(std::move(steps));
}

async::Future<void> CrossfadePlaybackCoordinator::beginTeardown() {
  if (tearingDown_) return async::Future<void>::value();
  // From now on crossfadeActive() is false and the playback commands return without touching a
  // deck.
  tearingDown_ = true;
  ++commandGeneration_;
  ++selectionGeneration_;
  requestedTarget_.reset();
  fade_.cancel();
  stopWatchingPosition();
  standby_->cancelPreparation();
  std::vector<async::Future<void>> steps;
  if (const auto& reservation = standby_->reservation()) {
    auto deck = reservation->deck;
    steps.push_back(guarded("stopping a deck mid-start", [deck] { return deck->stop(); }));
  }
  // A cancelled fade would leave the outgoing deck playing at whatever gain
  // the last tick gave it until dispose (which may wait for loads first):
  // end it now, the outgoing deck silent and stopped.
  if (fadeCompletion_ || decks_->role() == SecondDeckRole::retiring) steps.push_back(finalizeFade());
  return async::Future<void>::all(std::move(steps));
}

async::Future<void> CrossfadePlaybackCoordinator::dispose() {
  auto self = shared_from_this();
  return disposeResult_.run([self] { return self->disposeOnce(); });
}

async::Future<void> CrossfadePlaybackCoordinator::disposeOnce() {
  auto self = shared_from_this();
  auto tearingDown = beginTeardown();
  // Set after beginTeardown() has done its synchronous part but before its steps are awaited, so a
  // queued reconciliation that gets its turn meanwhile returns at once.
  disposed_ = true;
  co_await tearingDown;
  // A pass or a promotion that is still finishing uses the standby controller, so both have to end
  // before that is disposed.
  auto reconciled = reconcileChain_.tail();
  co_await reconciled;
  auto promoted = waitForPromotion();
  co_await promoted;
  queueSubscription_.cancel();
  auto finalizing = finalizeFade();
  co_await finalizing;
  auto standbyDisposed = standby_->dispose();
  co_await standbyDisposed;
  stateSubscription_.cancel();
  stopWatchingPosition();
  std::vector<async::Future<void>> closing;
  closing.push_back(positionRelay_->close());
  closing.push_back(durationRelay_->close());
  closing.push_back(stateRelay_->close());
  closing.push_back(failureRelay_->close());
  auto relaysClosed = async::Future<void>::all(std::move(closing));
  co_await relaysClosed;
  // Closed after the relays, whose events feed them.
  reports_.close();
  completions_.close();
  transitions_.close();
  // Volume writes still under way address the decks, so they have to end before the decks are
  // disposed.
  auto written = decks_->pendingWrites();
  co_await written;
  auto disposed = decks_->disposeAll();
  co_await disposed;
}

// --- route qualification ---

async::Future<void> CrossfadePlaybackCoordinator::qualifyRoutedDecks(std::shared_ptr<quenza::AudioSource> source) {
  auto self = shared_from_this();
  // Throws where the other commands return quietly, because a quiet return would read as a route
  // that passed.
  if (tearingDown_ || disposed_) throw StateError("cannot qualify a tearing-down audio engine");
  auto second = decks_->claimForStandby();
  if (!second) throw StateError("the standby deck is unavailable for route qualification");
  // The outcome is held back so that the claim on the standby deck is given up after a failure as
  // well as after a success; only then does an error go on to the caller.
  auto installing = async::attempt(installOnBoth(decks_->selected(), second, source));
  auto installed = co_await installing;
  decks_->releaseStandby();
  installed.rethrowIfFailed();
}

async::Future<void> CrossfadePlaybackCoordinator::installOnBoth(std::shared_ptr<PlaybackAudioDeck> selected,
                                                                std::shared_ptr<PlaybackAudioDeck> second,
                                                                std::shared_ptr<quenza::AudioSource> source) {
  auto self = shared_from_this();
  // Each step is awaited before the next: both volumes are written before either deck gets the
  // source, and the decks load in turn. The first error skips the steps that remain.
  auto silencingSelected = decks_->writeVolumeFor(selected);
  co_await silencingSelected;
  auto silencingSecond = decks_->writeVolumeFor(second);
  co_await silencingSecond;
  auto loadingSelected = selected->setSource(source);
  co_await loadingSelected;
  auto loadingSecond = second->setSource(source);
  co_await loadingSecond;
}

}  // namespace yosk::player
