/*
 * Drives station playback: play requests, minute ticks, update notices, reconnects and player
 * transitions become operations on the queue runtime, and their outcomes become the published
 * state. Most of them pass through queue, which checks on their turn that they are still wanted,
 * and end in apply, which turns the outcome into state. A generation number and an admission flag
 * gate this: disposing, closing and reopening raise the number, so work queued earlier is skipped.
 * Track changes seen on the player stamp the attribution and trigger changes that were held back.
 */
#include "features/station/application/station_playback_controller.h"

#include <random>

#include "core/async/attempt.h"
#include "core/async/event_loop.h"
#include "core/logging/logging_providers.h"
#include "core/time/app_minute_tick.h"
#include "core/utils/utf16.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/application/playback_options_controller.h"

namespace yosk::station {

// An empty argument means keep, so this cannot empty a field. A stop reason goes away when a whole
// new state is set, as apply does for a cleared or projected outcome.
StationPlaybackState StationPlaybackState::copyWith(std::optional<std::int64_t> version,
                                                    std::optional<std::string> localDate,
                                                    std::optional<StationStopReason> reason,
                                                    std::optional<bool> pending) const {
  auto copy = *this;
  if (version) copy.stationVersion = *version;
  if (localDate) copy.chainLocalDate = std::move(localDate);
  if (reason) copy.stopReason = reason;
  if (pending) copy.pendingApply = *pending;
  return copy;
}

StationPlaybackState StationPlaybackController::build() {
  // Undoes what the dispose handler set; otherwise queue would skip everything after a rebuild.
  disposed_ = false;
  const auto& r = ref();
  runtime_ = r.read(stationQueueRuntimeProvider);
  stopPolicy_ = r.read(stationStopPolicyProvider);
  attribution_ = r.read(stationPlayAttributionProvider);
  prefetch_ = r.read(stationPlaybackPrefetchControllerProvider);
  cache_ = r.read(stationPlaybackCacheProvider);
  jitter_ = r.read(stationUpdateJitterProvider);
  std::weak_ptr<StationPlaybackController> weak = weak_from_this();
  // The collaborators are captured themselves, not reached through the controller, so they are
  // reset even when the controller is already gone.
  r.onDispose([weak, runtime = runtime_, stopPolicy = stopPolicy_, attribution = attribution_, prefetch = prefetch_] {
    if (auto self = weak.lock()) {
      self->disposed_ = true;
      ++self->generation_;
      self->transitions_.reset();
    }
    runtime->reset();
    stopPolicy->clearPending();
    attribution->clear();
    prefetch->reset();
  });
  // With stations disabled no listener or restore is set up, but the dispose handler above is
  // already in place.
  if (!r.read(stationsEnabledProvider)) return {};

  r.listen(time::appMinuteTickProvider, [weak](const auto&, const auto&) {
    if (auto self = weak.lock()) self->tickStep();
  });
  r.listen(player::playerPlaybackOptionsProvider,
           [weak](const std::optional<player::PlayerPlaybackOptions>&, const player::PlayerPlaybackOptions& options) {
             auto self = weak.lock();
             // While a station plays, shuffle is held off and loop mode held at all. Only a
             // setting that differs is changed, so the notice of the corrected value triggers no
             // further change.
             if (!self || !self->isActive() || !self->runtime_->currentKey()) return;
             auto notifier = self->ref().read(player::nowPlayingNotifierProvider.notifier());
             if (options.shuffleEnabled) auto shuffling = notifier->setShuffle(false);
             if (options.loopMode != player::VenueLoopMode::all) {
               auto looping = notifier->setLoopMode(player::VenueLoopMode::all);
             }
           });
  r.listen(player::nowPlayingNotifierProvider,
           [weak](const std::optional<player::NowPlayingAsyncValue>&, const player::NowPlayingAsyncValue& value) {
             auto self = weak.lock();
             const auto* now = value.value();
             if (!self || !now) return;
             self->releaseOnForeignChannel(*now);
             // The release may just have cleared the station; this step then has no snapshot and
             // stamps nothing, but still records the occurrence.
             if (self->mounted()) self->attributionStep(*now);
           });
  auto notifier = r.read(player::nowPlayingNotifierProvider.notifier());
  transitions_ = notifier->transitionEvents().listen([weak](const player::PlayerTransitionEvent& event) {
    auto self = weak.lock();
    if (!self) return;
    auto queued = self->queue([self, event]() -> async::Future<void> {
      // isActive is read when the operation gets its turn, so it reflects operations that ran
      // after the event arrived.
      auto transition = self->runtime_->onPlayerTransition(event, self->isActive());
      return transition.then([self](const StationRuntimeOutcome& outcome) { self->apply(outcome); });
    });
  }, nullptr, nullptr);
  // Put off until build has returned, because the restore reads and sets the state that build is
  // still producing.
  async::EventLoop::current().scheduleMicrotask([weak] {
    if (auto self = weak.lock(); self && !self->disposed_) self->restoreStep();
  });
  return {};
}

// A stopped station keeps its id in the state so that it can still be shown and dismissed, but it
// is not active.
bool StationPlaybackController::isActive() const {
  const auto& s = state();
  return s.stationId.has_value() && !s.stopReason.has_value();
}

// Takes the generation at the call and compares it when the operation's turn comes: one queued at
// 4 is skipped once a close has raised it to 5. A skipped operation completes normally unless
// failWhenGated is set, which play uses so that its caller learns that nothing was started.
async::Future<void> StationPlaybackController::queue(std::function<async::Future<void>()> op, bool failWhenGated) {
  const auto g = generation_;
  std::weak_ptr<StationPlaybackController> weak = weak_from_this();
  return chain_.run([weak, g, op = std::move(op), failWhenGated]() -> async::Future<void> {
    auto self = weak.lock();
    if (!self || self->disposed_ || !self->admissionOpen_ || self->generation_ != g) {
      if (failWhenGated) return async::Future<void>::error(StationAudioAdmissionClosedException());
      return async::Future<void>::value();
    }
    return op();
  });
}

void StationPlaybackController::apply(const StationRuntimeOutcome& outcome) {
  if (!mounted()) return;
  std::visit(
      [this](const auto& o) {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, StationRuntimeCleared>) {
          setState({});
        } else if constexpr (std::is_same_v<O, StationRuntimeChainRenewed>) {
          setState(state().copyWith(o.stationVersion, o.chainLocalDate));
        } else if constexpr (std::is_same_v<O, StationRuntimeStopDue>) {
          setState(state().copyWith(std::nullopt, std::nullopt, o.reason));
        } else if constexpr (std::is_same_v<O, StationRuntimePendingChanged>) {
          setState(state().copyWith(std::nullopt, std::nullopt, std::nullopt, true));
        } else if constexpr (std::is_same_v<O, StationRuntimeProjected>) {
          const auto& p = o.projection;
          // Replaces the whole state, which also drops an earlier stop reason and the pending
          // flag.
          setState({p.stationId, p.stationVersion, p.blockId, p.blockName, p.validUntil, p.chainLocalDate, p.timezone,
                    std::nullopt, false});
          // Must follow setState: the snapshot it takes needs the station id and the active state
          // just set.
          attributePlayingTrack();
        }
      },
      outcome);
}

async::Future<void> StationPlaybackController::play(std::string stationId) {
  // Fails at once instead of waiting for a turn; queue checks again because admission can close in
  // between.
  if (!admissionOpen_) return async::Future<void>::error(StationAudioAdmissionClosedException());
  auto self = shared_from_this();
  return queue(
      [self, stationId]() -> async::Future<void> {
        const auto& shown = self->state().stationId;
        // Read on the operation's turn, so a play queued earlier counts. With A shown, playing B
        // is a switch and playing A is not; with nothing shown both flags are false.
        const bool switching = shown.has_value() && *shown != stationId;
        auto playing = self->runtime_->play(stationId, shown.has_value(), switching);
        return playing.then([self](const StationRuntimeOutcome& outcome) { self->apply(outcome); });
      },
      true);
}

async::Future<player::SupportPlaybackApplicationOutcome> StationPlaybackController::playForSupport(
    std::string stationId) {
  using player::SupportPlaybackApplicationOutcome;
  using player::SupportPlaybackApplicationReason;
  if (utils::isBlank(stationId)) {
    co_return SupportPlaybackApplicationOutcome::rejected(SupportPlaybackApplicationReason::invalidArgument);
  }
  // Keeps the controller alive across the co_await, as the state is read afterwards.
  auto self = shared_from_this();
  // attempt turns a failure into a value, so the error can be sorted below: an unavailable station
  // is a rejection, anything else, closed admission included, is a failure.
  auto playing = async::attempt(play(stationId));
  auto played = co_await playing;
  if (played.failed()) {
    try {
      std::rethrow_exception(played.error());
    } catch (const StationUnavailableException&) {
      co_return SupportPlaybackApplicationOutcome::rejected(SupportPlaybackApplicationReason::stationUnavailable);
    } catch (...) {
      co_return SupportPlaybackApplicationOutcome::failed();
    }
  }
  // A play that ends without an error is not enough: the state must show the requested station,
  // and without a stop reason.
  const auto now = self->state();
  if (now.stationId != stationId) {
    co_return SupportPlaybackApplicationOutcome::rejected(SupportPlaybackApplicationReason::stationUnavailable);
  }
  if (now.stopReason) {
    co_return SupportPlaybackApplicationOutcome::rejected(SupportPlaybackApplicationReason::stationStopped);
  }
  co_return SupportPlaybackApplicationOutcome::applied();
}

async::Future<void> StationPlaybackController::refreshStep() {
  auto self = shared_from_this();
  auto refreshing = runtime_->refreshAndApply(state().stationId);
  return refreshing.then([self](const StationRuntimeOutcome& outcome) { self->apply(outcome); });
}

void StationPlaybackController::onStationUpdated(const std::string& stationId, std::int64_t version) {
  const auto s = state();
  // With version 7 shown, 6 is ignored and 8 arms a refresh; 7 itself arms one only when the chain
  // held no longer covers the present time.
  if (!admissionOpen_ || s.stationId != stationId || version < s.stationVersion) return;
  if (version == s.stationVersion && runtime_->chainCoversNow(s.chainLocalDate, s.timezone)) return;
  std::weak_ptr<StationPlaybackController> weak = weak_from_this();
  runtime_->armJitteredRefresh(jitter_(), [weak] {
    auto self = weak.lock();
    if (!self) return;
    // The refresh is queued when the delay has run out, so it takes the generation of that moment.
    auto refreshing = self->queue([self] { return self->refreshStep(); });
  });
}

void StationPlaybackController::reconcileOnReconnect() {
  if (!admissionOpen_ || !hasStation()) return;
  if (!runtime_->shouldReconcileOnReconnect(async::EventLoop::current().wallNow())) return;
  auto self = shared_from_this();
  auto refreshing = queue([self] { return self->refreshStep(); });
}

void StationPlaybackController::onConnectivityRestored() {
  if (admissionOpen_ && hasStation()) prefetch_->onConnectivityRestored();
}

void StationPlaybackController::tickStep() {
  if (!admissionOpen_) return;
  auto self = shared_from_this();
  const auto g = generation_;
  auto ticking = queue([self, g]() -> async::Future<void> {
    std::weak_ptr<StationPlaybackController> weak = self;
    // Queued under this tick's generation.
    auto refresh = [weak, g]() -> async::Future<void> {
      auto controller = weak.lock();
      // The callback may run after the tick has ended. Without this check queue would take the
      // newer generation, and a refresh from before a close and reopen would be let through.
      if (!controller || controller->generation_ != g) return async::Future<void>::value();
      return controller->queue([controller] { return controller->refreshStep(); });
    };
    const auto s = self->state();
    auto evaluating = self->runtime_->onTick(s.blockId, s.stationId.has_value(), self->isActive(), refresh);
    return evaluating.then([self](const StationRuntimeOutcome& outcome) { self->apply(outcome); });
  });
}

void StationPlaybackController::releaseOnForeignChannel(const player::NowPlaying& now) {
  // A start in progress has given the player the new block's key but not
  // its queue yet: the player still shows the previous block until it applies.
  if (!isActive() || !runtime_->currentKey() || runtime_->applying()) return;
  if (now.channelId == *runtime_->currentKey()) return;
  ref().read(logging::deviceRuntimeLoggerProvider)
      .info(kLogTag, "player moved to channel \"" + now.channelId + "\" while the station owned \"" +
                         *runtime_->currentKey() + "\"; releasing the station queue");
  // Called directly and not queued, so the station lets go of the player before the notification
  // handler goes on.
  clearStation();
}

std::optional<StationAttributionSnapshot> StationPlaybackController::attributionSnapshot() const {
  const auto& s = state();
  if (!isActive() || !runtime_->currentDay() || !runtime_->currentBlock() || !s.stationId) return std::nullopt;
  // Holds copies of the day and block, so later changes in the runtime do not alter it.
  return StationAttributionSnapshot{*runtime_->currentDay(), *runtime_->currentBlock(), *s.stationId,
                                    runtime_->currentTrackIndex()};
}

void StationPlaybackController::attributionStep(const player::NowPlaying& now) {
  if (!now.track) return;
  // Only a new occurrence drains, so repeated notifications for one track do nothing. This makes a
  // track change the moment at which held back changes and stops take effect.
  if (attribution_->stampOccurrence(now.track->id, runtime_->currentKey(), attributionSnapshot())) drainPending();
}

// The block's first track usually shows before the block is projected, when
// no snapshot of it exists yet: it is attributed once the block is.
void StationPlaybackController::attributePlayingTrack() {
  const auto value = ref().read(player::nowPlayingNotifierProvider);
  const auto* now = value.value();
  const auto snapshot = attributionSnapshot();
  // On another channel the player still shows a track from before this block, which must not be
  // credited to it.
  if (!now || !now->track || !snapshot || now->channelId != runtime_->currentKey()) return;
  // Goes round stampOccurrence, which has usually recorded this track and key already and would
  // refuse it as a repeat.
  attribution_->attribute(now->track->id, *snapshot);
}

void StationPlaybackController::drainPending() {
  if (!admissionOpen_) return;
  auto self = shared_from_this();
  auto draining = queue([self]() -> async::Future<void> {
    auto pending = self->runtime_->drainPendingApply();
    return pending.then([self](const StationRuntimeOutcome& outcome) {
      self->apply(outcome);
      // Comes after apply because a projected outcome resets the stop reason; in the other order
      // the stop would be wiped from the state.
      if (self->stopPolicy_->takePending()) self->applyStop();
    });
  });
}

void StationPlaybackController::applyStop() {
  stopPolicy_->pausePlayer();
  // Sets only the reason, so the station and block stay in the state until dismissStop clears
  // them.
  setState(state().copyWith(std::nullopt, std::nullopt, StationStopReason::unpublished));
  runtime_->dropPendingRepair();
  stopPolicy_->clearAttribution();
  // Started but not waited for; the stop already shows in the state.
  auto clearing = stopPolicy_->cancelPrefetchAndClearPersistedChain();
}

void StationPlaybackController::clearStation() {
  // Copied first, because the state is emptied below and the cache still needs the id.
  const auto shown = state().stationId;
  runtime_->reset();
  prefetch_->reset();
  stopPolicy_->clearPending();
  attribution_->clear();
  if (shown) auto clearing = cache_->clear(shown);
  apply(StationRuntimeCleared{});
}

void StationPlaybackController::dismissStop() {
  // Does nothing for a station that is still playing.
  if (state().stopReason) clearStation();
}

void StationPlaybackController::restoreStep() {
  auto self = shared_from_this();
  auto restoring = queue([self]() -> async::Future<void> {
    // Checked on the operation's turn: a play queued earlier may have set a station by now, and a
    // restore must not replace it.
    if (!self->ref().read(stationsEnabledProvider) || self->hasStation()) return async::Future<void>::value();
    auto restore = self->runtime_->restore();
    return restore.then([self](const StationRestoreResult& result) {
      self->apply(result.outcome);
      if (!result.freshen) return;
      const auto g = self->generation_;
      std::weak_ptr<StationPlaybackController> weak = self;
      // This result arrives outside the queue, so the gates are repeated here by hand: a stop
      // reason for a restored station must not land on a state set up after a close or dispose. An
      // empty reason changes nothing.
      auto watching = result.freshen->then([weak, g](const std::optional<StationStopReason>& reason) {
        auto controller = weak.lock();
        if (!controller || !reason || controller->disposed_ || !controller->admissionOpen_ ||
            controller->generation_ != g || !controller->mounted()) {
          return;
        }
        controller->setState(controller->state().copyWith(std::nullopt, std::nullopt, *reason));
      });
    });
  });
}

async::Future<player::StationAudioMaintenanceSnapshot> StationPlaybackController::closeAndDrainForAudioClear() {
  // Calls made during a drain share its future, so the clearing is not started twice.
  if (drain_) return *drain_;
  admissionOpen_ = false;
  // Raised before anything is queued, so operations already waiting are skipped when their turn
  // comes.
  const auto g = ++generation_;
  prefetch_->closeAdmission();
  auto self = shared_from_this();
  // Put on the chain directly, since queue would refuse it now that admission is closed. It still
  // waits its turn and does not reset the runtime ahead of earlier work.
  auto clearing = chain_.run([self, g] {
    // A dispose in between raises the number and resets the same objects itself.
    if (self->generation_ != g) return;
    self->runtime_->reset();
    self->stopPolicy_->clearPending();
    self->attribution_->clear();
    self->apply(StationRuntimeCleared{});
  });
  // Both values are parameters and not captures: a coroutine copies its parameters into its frame,
  // while captures would end with this temporary lambda.
  auto draining = [](std::shared_ptr<StationPlaybackController> self,
                     async::Future<void> clearing) -> async::Future<player::StationAudioMaintenanceSnapshot> {
    co_await clearing;
    auto prefetchDraining = self->prefetch_->closeAdmissionAndDrain();
    co_await prefetchDraining;
    // Taken after the prefetch has drained, so work added to the chain in the meantime is waited
    // for too.
    auto tail = self->chain_.tail();
    co_await tail;
    co_return player::StationAudioMaintenanceSnapshot{true, true};
  }(self, clearing);
  drain_ = draining;
  std::weak_ptr<StationPlaybackController> weak = self;
  draining.then([weak, draining](const player::StationAudioMaintenanceSnapshot&) {
    auto controller = weak.lock();
    // Compared so that the end of an older drain cannot remove the entry of a newer one.
    if (controller && controller->drain_ && controller->drain_->isSameAs(draining)) controller->drain_.reset();
  });
  return draining;
}

void StationPlaybackController::reopenAdmissionAfterAudioClear() {
  if (drain_) throw StateError("cannot reopen station admission while draining");
  // Raised once more so that work queued while admission was closed stays skipped, even if its
  // turn comes after the flag is open again.
  ++generation_;
  admissionOpen_ = true;
  prefetch_->reopenAdmission();
}

const di::Provider<std::function<async::Duration()>> stationUpdateJitterProvider(
    "stationUpdateJitterProvider", [](di::Ref) -> std::function<async::Duration()> {
      return [] {
        static thread_local std::mt19937_64 random{std::random_device{}()};
        // Both ends are included, so the delay lies between 0 and two minutes. It spreads out
        // players that hear of the same update, which would otherwise all refresh at one moment.
        std::uniform_int_distribution<int> ms(0, 120'000);
        return std::chrono::duration_cast<async::Duration>(std::chrono::milliseconds(ms(random)));
      };
    });

}  // namespace yosk::station
