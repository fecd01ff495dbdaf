/*
 * Stores a snapshot of playback, puts it back on the player step by step and deletes it once the
 * attempt has a final result. Public calls look at admission at once and queue the rest on the
 * chain, where the work compares the generation it was given with the current one. Closing
 * admission or starting a restore raises the generation first, so the work in progress stops at
 * its next check and makes room for the newer call. A discard then drains the port before it
 * deletes the snapshot.
 */
#include "features/support/application/support_playback_restorer.h"

#include "core/async/attempt.h"
#include "core/utils/errors.h"

namespace yosk::support {

namespace {

// A restore overtaken by a discard or a newer restore.
class Superseded : public std::runtime_error {
 public:
  // Thrown by check() inside runRestore and turned into the superseded status at its end, so
  // callers see a result and not this exception.
  Superseded() : std::runtime_error("support playback restore superseded") {}
};

}  // namespace

SupportPlaybackRestorer::SupportPlaybackRestorer(std::shared_ptr<SupportPlaybackSnapshotStore> store,
                                                 std::shared_ptr<SupportPlaybackRestorationPort> port, Delay delay)
    : store_(std::move(store)), port_(std::move(port)), delay_(std::move(delay)) {
  if (!delay_) delay_ = [](std::chrono::milliseconds d) { return async::delay(d); };
}

// A capture does not raise the generation, so it never overtakes a restore, but a later restore
// voids it. Queued under generation 4, it answers false if a restore has made it 5 by the time it
// runs.
async::Future<bool> SupportPlaybackRestorer::capture(SupportPlaybackSnapshot snapshot) {
  if (!admissionOpen_) return async::Future<bool>::value(false);
  const Generation g = generation_;
  auto self = shared_from_this();
  return chain_.run([self, g, snapshot]() -> async::Future<bool> {
    const auto current = [&] { return self->admissionOpen_ && self->generation_ == g; };
    if (!current()) co_return false;
    auto saving = self->store_->save(snapshot);
    co_await saving;
    // Admission may have closed or a restore may have been requested during the save. The snapshot
    // just written is then taken back, so that an answer of false does not leave it behind.
    if (current()) co_return true;
    auto removing = self->store_->remove(snapshot.pairingId(), snapshot.supportSessionId());
    co_await removing;
    co_return false;
  });
}

async::Future<SupportPlaybackRestoreResult> SupportPlaybackRestorer::restore(const std::string& pairingId,
                                                                           const std::string& supportSessionId) {
  if (!admissionOpen_) {
    return async::Future<SupportPlaybackRestoreResult>::value({SupportPlaybackRestoreStatus::superseded});
  }
  // Raised before queueing: a restore already on the chain fails its next check and does not go
  // through its remaining steps before this one starts.
  const Generation g = ++generation_;
  auto self = shared_from_this();
  return chain_.run([self, g, pairingId, supportSessionId] { return self->runRestore(g, pairingId, supportSessionId); });
}

// The ids are taken by value because the coroutine outlives the caller's strings, and self keeps
// the object alive while the lambdas below use this across waits.
async::Future<SupportPlaybackRestoreResult> SupportPlaybackRestorer::runRestore(Generation g, std::string pairingId,
                                                                              std::string sessionId) {
  using Status = SupportPlaybackRestoreStatus;
  auto self = shared_from_this();
  // Set once a step has taken effect on the player; it separates partial from failed at the end.
  bool progress = false;
  const auto check = [this, g] {
    if (generation_ != g) throw Superseded();
  };
  // One step, tried up to three times; a supersession passes through at once.
  const auto withRetries = [this, check](std::function<async::Future<void>()> action) -> async::Future<void> {
    std::exception_ptr last;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      check();
      // The failure is kept as a value because co_await is not allowed in a catch block, and the
      // pause before the next try has to be awaited.
      auto running = async::attempt(action);
      auto ran = co_await running;
      if (!ran.failed()) {
        // A step that completes after a supersession counts as overtaken, so the step after it is
        // not begun.
        check();
        co_return;
      }
      last = ran.error();
      if (async::isError<Superseded>(last)) std::rethrow_exception(last);
      // No pause after the last try: three tries have two pauses, 500 ms in all.
      if (attempt == kAttempts) break;
      auto waiting = delay_(kRetryDelay);
      co_await waiting;
    }
    std::rethrow_exception(last);
  };

  auto steps = async::attempt([&]() -> async::Future<Status> {
    check();
    auto reading = store_->read(pairingId);
    auto snap = co_await reading;
    check();
    if (!snap) co_return Status::noSnapshot;
    // The stored snapshot belongs to another session. It is removed under its own id, not the
    // requested one, and the player is left alone.
    if (snap->supportSessionId() != sessionId) {
      auto removing = store_->remove(pairingId, snap->supportSessionId());
      co_await removing;
      co_return Status::staleSnapshot;
    }
    SupportAuthoritativeScheduleState schedule;
    auto refreshing = withRetries([&]() -> async::Future<void> {
      auto asking = port_->refreshSchedule();
      schedule = co_await asking;
    });
    co_await refreshing;
    check();
    bool playIntent = snap->intendedPlaying();
    if (schedule.hasActiveChannel()) {
      // The schedule's slot wins and plays whatever the captured intent.
      auto channel = *schedule.channelId;
      auto restoring = withRetries([&] { return port_->restoreScheduleChannel(channel); });
      co_await restoring;
      progress = true;
      playIntent = true;
    } else if (snap->source() == SupportPlaybackSource::schedule || snap->source() == SupportPlaybackSource::channel) {
      // A schedule source takes the same path as a channel: with no slot active now, the channel
      // captured at the time is what can be brought back.
      auto channel = *snap->channelId();
      auto restoring = withRetries([&] { return port_->restoreChannel(channel); });
      co_await restoring;
      progress = true;
    } else if (snap->source() == SupportPlaybackSource::station) {
      auto station = *snap->stationId();
      auto restoring = withRetries([&] { return port_->restoreStation(station); });
      co_await restoring;
      progress = true;
    } else if (snap->intendedPlaying()) {
      // Raised outside withRetries, so it is not repeated. No step has taken effect yet, which
      // makes the result failed; a paused snapshot without a source goes on to the settings.
      throw StateError("cannot restore play intent without a source");
    }
    // Playing comes last, so that sound starts with the volume and mute already in place.
    const std::function<async::Future<void>()> settings[] = {
        [&] { return port_->setLoopMode(snap->loopMode()); },
        [&] { return port_->setShuffle(snap->shuffleEnabled()); },
        [&] { return port_->setVolume(snap->volumePercent()); },
        [&] { return port_->setMuted(snap->muted()); },
        [&] { return port_->setPlaying(playIntent); },
    };
    for (const auto& setting : settings) {
      auto applying = withRetries(setting);
      co_await applying;
      progress = true;
    }
    check();
    auto removing = store_->remove(pairingId, sessionId);
    co_await removing;
    co_return Status::restored;
  });
  auto outcome = co_await steps;
  if (!outcome.failed()) co_return SupportPlaybackRestoreResult{outcome.value()};
  // The snapshot stays in the store here, because the call that overtook this one still has to
  // read or delete it.
  if (async::isError<Superseded>(outcome.error())) co_return SupportPlaybackRestoreResult{Status::superseded};
  // A restore that used up its tries is not repeated later, so its snapshot goes too. An error
  // from this removal is dropped, and the result still tells how far playback got.
  auto removing = async::attempt([&] { return store_->remove(pairingId, sessionId); });
  auto removed = co_await removing;
  (void)removed;
  // A station refused three times gives failed; a volume refused three times after the station
  // came back gives partial.
  co_return SupportPlaybackRestoreResult{progress ? Status::partial : Status::failed};
}

async::Future<void> SupportPlaybackRestorer::closeAdmissionAndDiscard(const std::string& pairingId,
                                                                     const std::string& supportSessionId) {
  closeAdmission();
  auto self = shared_from_this();
  return chain_.run([self, pairingId, supportSessionId]() -> async::Future<void> {
    // Runs after a restore in progress has left the chain, so the drain comes after the last step
    // which that restore started.
    auto draining = self->port_->drain();
    co_await draining;
    auto removing = self->store_->remove(pairingId, supportSessionId);
    co_await removing;
  });
}

async::Future<bool> SupportPlaybackRestorer::closeAdmissionAndDiscardForPairing(const std::string& pairingId) {
  closeAdmission();
  auto self = shared_from_this();
  return chain_.run([self, pairingId]() -> async::Future<bool> {
    auto draining = self->port_->drain();
    co_await draining;
    auto reading = self->store_->read(pairingId);
    auto stored = co_await reading;
    // The caller knows only the pairing, so the session id needed for the removal comes from the
    // stored snapshot. With nothing stored the answer is true as well.
    if (stored) {
      auto removing = self->store_->remove(pairingId, stored->supportSessionId());
      co_await removing;
    }
    co_return true;
  });
}

// Opens admission in the chain's order, after the discards queued before it, where
// reopenAdmission() opens it at once. The generation is not set back, so captures queued before
// the closing stay void.
async::Future<void> SupportPlaybackRestorer::reopenAdmissionAfterDrain() {
  auto self = shared_from_this();
  return chain_.run([self] { self->admissionOpen_ = true; });
}

}  // namespace yosk::support
