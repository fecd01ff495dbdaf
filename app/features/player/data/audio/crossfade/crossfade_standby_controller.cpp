/*
 * Turns a track into a reservation in stages: wait for readiness, load a source, claim the second
 * deck, silence it, set the source, publish the result. The run can suspend at the slow stages, so
 * wanted is asked again after readiness, loading and installation, and a run that has lost its
 * place disposes its own lease. requestPreparation starts the run and records it in inFlight_,
 * cancellation_ and pending_, which are cleared together when it ends. take, cancelPreparation and
 * release advance generation_ to invalidate a run, and release also waits for it before emptying
 * reservation_.
 */
#include "features/player/data/audio/crossfade/crossfade_standby_controller.h"

#include <utility>

#include "core/async/attempt.h"

namespace yosk::player {
namespace {

// Leaves the installation of a preparation nobody wants any more; never logged.
class StandbySuperseded : public std::runtime_error {
 public:
  StandbySuperseded() : std::runtime_error("standby superseded") {}
};

}  // namespace

std::shared_ptr<CrossfadeStandbyController> CrossfadeStandbyController::create(
    std::shared_ptr<DualDeckSession> decks, PrepareSource prepareSource, Readiness readiness,
    StillWanted stillWanted, Announce announce, logging::ScopedAppLogger logger) {
  // The constructor is private, which rules out std::make_shared here. The object must be owned by
  // a shared_ptr from the start, because requestPreparation, release and quietly call
  // shared_from_this.
  return std::shared_ptr<CrossfadeStandbyController>(
      new CrossfadeStandbyController(std::move(decks), std::move(prepareSource), std::move(readiness),
                                     std::move(stillWanted), std::move(announce), std::move(logger)));
}

CrossfadeStandbyController::CrossfadeStandbyController(std::shared_ptr<DualDeckSession> decks,
                                                       PrepareSource prepareSource, Readiness readiness,
                                                       StillWanted stillWanted, Announce announce,
                                                       logging::ScopedAppLogger logger)
    : loop_(&async::EventLoop::current()),
      decks_(std::move(decks)),
      prepareSource_(std::move(prepareSource)),
      readiness_(std::move(readiness)),
      stillWanted_(std::move(stillWanted)),
      announce_(std::move(announce)),
      logger_(std::move(logger)) {}

void CrossfadeStandbyController::requestPreparation(const PlayerTrack& track, std::int64_t queueGeneration) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  if (disposed_ || off_ || reservation_ || inFlight_) return;
  const std::uint64_t generation = ++generation_;
  auto token = std::make_shared<PreparationCancellation>();
  cancellation_ = token;
  // Filled before runPreparation is called, because the run reads its queue generation from here
  // and not from an argument. That lets revalidate change the number while the run is under way.
  pending_ = PendingPreparation{track, queueGeneration};
  auto self = shared_from_this();
  auto running = runPreparation(self, track, generation, token);
  // Cleared before anyone awaiting the preparation resumes, so that they can
  // start the next one at once.
  inFlight_ = running.whenComplete([self, token] {
    // The token identifies the run: only the run whose token is still stored may clear these
    // fields, so a finished one can't wipe the state of a successor.
    if (self->cancellation_ != token) return;
    self->inFlight_.reset();
    self->cancellation_.reset();
    self->pending_.reset();
  });
}

// Completion says only that the run in flight is over, not that this track is reserved. If another
// track was already being prepared, its future is returned, and failures end in the log, so holds
// gives the real answer.
async::Future<void> CrossfadeStandbyController::prepare(const PlayerTrack& track, std::int64_t queueGeneration) {
  requestPreparation(track, queueGeneration);
  if (inFlight_) return *inFlight_;
  return async::Future<void>::value();
}

bool CrossfadeStandbyController::holds(const std::string& trackId) const {
  return reservation_ && reservation_->track.id == trackId;
}

bool CrossfadeStandbyController::targets(const std::string& trackId) const {
  return holds(trackId) || (pending_ && pending_->track.id == trackId);
}

void CrossfadeStandbyController::revalidate(std::int64_t queueGeneration) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  if (reservation_) reservation_->queueGeneration = queueGeneration;
  if (pending_) pending_->queueGeneration = queueGeneration;
}

bool CrossfadeStandbyController::validFor(std::int64_t queueGeneration) const {
  return (!reservation_ || reservation_->queueGeneration == queueGeneration) &&
         (!pending_ || pending_->queueGeneration == queueGeneration);
}

std::shared_ptr<StandbyReservation> CrossfadeStandbyController::take(const std::string& trackId) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  if (!holds(trackId)) return nullptr;
  ++generation_;
  if (cancellation_) cancellation_->cancel();
  return std::exchange(reservation_, nullptr);
}

void CrossfadeStandbyController::cancelPreparation() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // inFlight_ stays set until the cancelled run has wound down, so a request made right after this
  // call is still ignored.
  ++generation_;
  if (cancellation_) cancellation_->cancel();
}

async::Future<void> CrossfadeStandbyController::release() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  return releaseNow(shared_from_this());
}

async::Future<void> CrossfadeStandbyController::dispose() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  disposed_ = true;
  return release();
}

// Example: a request moves generation_ from 0 to 1 and runs with 1; a release moves it to 2, so
// every later check of that run fails. stillWanted_ is asked last, and only for a current run.
bool CrossfadeStandbyController::wanted(std::uint64_t generation, const PlayerTrack& track) const {
  return !disposed_ && generation == generation_ && stillWanted_(track);
}

std::int64_t CrossfadeStandbyController::pendingQueueGeneration(std::int64_t fallback) const {
  return pending_ ? pending_->queueGeneration : fallback;
}

async::Future<void> CrossfadeStandbyController::quietly(std::string step,
                                                        std::function<async::Future<void>()> action) {
  auto self = shared_from_this();
  // attempt captures a throw from action itself as well as a failed future, so the clean-up steps
  // that follow in the caller still run.
  auto running = async::attempt([&] { return action(); });
  auto outcome = co_await running;
  if (outcome.failed()) self->logger_.warn(kLogTag, step + " failed", outcome.error());
}

async::Future<void> CrossfadeStandbyController::runPreparation(std::shared_ptr<CrossfadeStandbyController> self,
                                                               PlayerTrack track, std::uint64_t generation,
                                                               std::shared_ptr<PreparationCancellation> cancellation) {
  if (!self->ready_) {
    auto readying = async::attempt([&] { return self->readiness_(); });
    auto readied = co_await readying;
    if (readied.failed()) {
      self->off_ = true;
      self->logger_.warn(kLogTag, "cache reconciliation readiness failed; standby preparation is off",
                         readied.error());
      co_return;
    }
    // Stays true from here on, so later runs skip the wait even if this one ends unwanted just
    // below.
    self->ready_ = true;
  }
  if (!self->wanted(generation, track)) co_return;

  const std::int64_t askedGeneration = self->pendingQueueGeneration(0);
  auto preparing = async::attempt([&] { return self->prepareSource_(track, askedGeneration, cancellation); });
  auto prepared = co_await preparing;
  if (prepared.failed()) {
    if (!async::isError<PreparationCancelledException>(prepared.error())) {
      self->logger_.warn(kLogTag, "standby preparation failed for " + track.id, prepared.error());
    }
    co_return;
  }
  std::shared_ptr<PreparedSourceLease> lease = prepared.value();
  // A source may finish loading after its token was cancelled: the lease is
  // still ours to release, and the deck is not touched for it.
  if (!self->wanted(generation, track)) {
    auto releasing = self->quietly("releasing a superseded standby lease", [lease] { return lease->dispose(); });
    co_await releasing;
    co_return;
  }

  // A null deck means the second deck has another user. The claim isn't ours then, so the role
  // must be left alone and only the lease given back.
  auto deck = self->decks_->claimForStandby();
  if (!deck) {
    auto releasing = self->quietly("releasing an unplaceable standby lease", [lease] { return lease->dispose(); });
    co_await releasing;
    co_return;
  }

  auto installing = async::attempt([&] { return install(self, deck, lease, track, generation); });
  auto installed = co_await installing;
  if (installed.failed()) {
    // The role is freed before the stop is awaited. inFlight_ is still set during both clean-up
    // waits, so this controller starts no other preparation on the deck meanwhile.
    self->decks_->releaseStandby();
    auto stopping = self->quietly("stopping a failed standby deck", [deck] { return deck->stop(); });
    co_await stopping;
    auto releasing = self->quietly("releasing a failed standby lease", [lease] { return lease->dispose(); });
    co_await releasing;
    if (!async::isError<StandbySuperseded>(installed.error())) {
      self->logger_.warn(kLogTag, "installing the standby source failed for " + track.id, installed.error());
    }
    co_return;
  }

  // Read again because revalidate may have changed it while the source loaded: asked with 6 and
  // revalidated to 8, the reservation gets 8.
  const std::int64_t queueGeneration = self->pendingQueueGeneration(askedGeneration);
  self->reservation_ = std::make_shared<StandbyReservation>(StandbyReservation{deck, track, queueGeneration, lease});
  self->logger_.info(kLogTag,
                     "standby prepared for " + track.id + " (generation " + std::to_string(queueGeneration) + ")");
  if (self->announce_) self->announce_();
}

async::Future<void> CrossfadeStandbyController::install(std::shared_ptr<CrossfadeStandbyController> self,
                                                        std::shared_ptr<PlaybackAudioDeck> deck,
                                                        std::shared_ptr<PreparedSourceLease> lease, PlayerTrack track,
                                                        std::uint64_t generation) {
  // The volume comes first so that the new source can't be heard on the second deck.
  auto silencing = self->decks_->writeVolumeFor(deck);
  co_await silencing;
  auto loading = deck->setSource(lease->source());
  co_await loading;
  // A release or a change of successor may have come during the load. Throwing sends this case
  // through the same undo path as a failed deck command.
  if (!self->wanted(generation, track)) throw StandbySuperseded();
}

async::Future<void> CrossfadeStandbyController::releaseNow(std::shared_ptr<CrossfadeStandbyController> self) {
  ++self->generation_;
  if (self->cancellation_) self->cancellation_->cancel();
  if (self->inFlight_) {
    // A stale preparation can no longer reserve; wait until it has let go of what it made.
    auto waiting = async::attempt(*self->inFlight_);
    co_await waiting;
  }
  // Emptied before the waits below, so an overlapping release finds null and can't stop the deck
  // or dispose the lease a second time.
  auto reservation = std::exchange(self->reservation_, nullptr);
  if (!reservation) co_return;
  auto deck = reservation->deck;
  auto stopping = self->quietly("stopping the standby deck", [deck] { return deck->stop(); });
  co_await stopping;
  // quietly swallows a failed stop, so the role is freed either way. The lease goes last, after
  // the deck that was given its source has been told to stop.
  self->decks_->releaseStandby();
  auto lease = reservation->lease;
  auto releasing = self->quietly("releasing the standby lease", [lease] { return lease->dispose(); });
  co_await releasing;
}

}  // namespace yosk::player
