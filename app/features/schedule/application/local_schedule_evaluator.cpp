/*
 * Turns the own schedule into player actions: a tick works out which slot should be on now,
 * compares its key with the last one recorded, and applies the slot, pauses or does nothing. Ticks
 * come from a microtask after build, from schedule changes and from the minute tick. Each
 * evaluation gets copies of the flags and the last key, and its result becomes the new last key.
 * Slots requested by key or by "play now" share the same applier but leave the last key alone. The
 * hold flag both suppresses ticks and serves as the applier's cancellation.
 */
#include "features/schedule/application/local_schedule_evaluator.h"

#include "core/async/attempt.h"
#include "core/logging/logging_providers.h"
#include "core/network/identity/device_identity.h"
#include "core/time/app_minute_tick.h"
#include "features/player/application/volume_controller.h"
#include "features/player/data/repository/player_repository.h"
#include "features/player/presentation/screens/binding/player_screen_binding_providers.h"
#include "features/playback_host/runtime/device_runtime_providers.h"
#include "features/schedule/application/own_schedule.h"
#include "features/schedule/data/scheduled_channels_prefetcher.h"

namespace yosk::schedule {

const di::Provider<std::shared_ptr<player::ScheduledSlotPlayer>> scheduledSlotPlayerProvider(
    "scheduledSlotPlayerProvider", [](di::Ref ref) -> std::shared_ptr<player::ScheduledSlotPlayer> {
      return ref.read(player::nowPlayingNotifierProvider.notifier());
    });

const di::Provider<ScheduledSlotApplierFactory> scheduledSlotApplierFactoryProvider(
    "scheduledSlotApplierFactoryProvider", [](di::Ref ref) -> ScheduledSlotApplierFactory {
      return [ref](std::shared_ptr<player::ScheduledSlotPlayer> player, std::function<bool()> cancelled) {
        ScheduledSlotApplierDeps deps(ref.read(logging::deviceRuntimeLoggerProvider));
        deps.player = std::move(player);
        deps.cancelled = std::move(cancelled);
        deps.cachedLookup = [ref](const std::string& id) -> async::Future<std::optional<player::PlaybackContext>> {
          auto loading = ref.read(scheduledChannelsPrefetcherProvider.future());
          auto prefetcher = co_await loading;
          auto reading = prefetcher->cachedContext(id);
          co_return co_await reading;
        };
        deps.networkLookup = [ref](const std::string& id) -> async::Future<std::optional<player::PlaybackContext>> {
          auto loading = ref.read(player::playerRepositoryProvider)->loadContext(id);
          auto context = co_await loading;
          co_return context;
        };
        deps.setVolume = [ref](int percent) {
          ref.read(player::volumeControllerProvider.notifier())->setLevelKeepingMute(percent).ignore();
        };
        auto logger = deps.logger;
        // A store that cannot be opened is logged and given as null, so the failure does not come
        // out of this lookup as an error.
        deps.occurrenceStore = [ref, logger]() -> async::Future<std::shared_ptr<ShuffledOccurrenceStore>> {
          auto loading = async::attempt([&] { return ref.read(shuffledOccurrenceStoreProvider.future()); });
          auto store = co_await loading;
          if (store.failed()) {
            logger.warn(ScheduledSlotApplier::kLogTag, "schedule: shuffle occurrence store unavailable",
                        logging::LoggedError(store.error()));
            co_return nullptr;
          }
          co_return store.value();
        };
        return std::make_shared<ScheduledSlotApplier>(std::move(deps));
      };
    });

namespace {

// The player's current channel equals the slot's after applying it.
async::Future<bool> assertSlot(const ScheduleApplyFunction& apply, const logging::ScopedAppLogger& logger,
                               std::shared_ptr<player::ScheduledSlotPlayer> player, ScheduleOccupancy o) {
  auto applying = async::attempt([&] { return apply(o); });
  auto applied = co_await applying;
  if (applied.failed()) {
    logger.warn(LocalScheduleEvaluator::kLogTag, "schedule: slot resolution failed for " + o.channelId + " — skipping",
                logging::LoggedError(applied.error()));
    co_return false;
  }
  // An application that ends without error is no proof that the channel changed: the applier can
  // skip a slot, and tick() drops its bool. The player's own channel id decides.
  if (player->currentChannelId() != o.channelId) {
    logger.warn(LocalScheduleEvaluator::kLogTag, "schedule: slot channel " + o.channelId + " did not take effect — skipping");
    co_return false;
  }
  co_return true;
}

// Completes from a task posted to the loop, so the caller goes on only after the loop has had a
// turn. It separates a successful application from ensurePlaying.
async::Future<void> yieldOnce() {
  async::Promise<void> yielded;
  async::EventLoop::current().post([yielded] { yielded.complete(); });
  return yielded.future();
}

}  // namespace

async::Future<std::optional<std::string>> evaluateScheduleTick(ScheduleApplyFunction apply,
                                                               logging::ScopedAppLogger logger, ScheduleNowIn nowIn,
                                                               std::shared_ptr<player::ScheduledSlotPlayer> player,
                                                               std::optional<std::string> lastKey,
                                                               std::optional<DeviceSchedule> schedule, bool suppress,
                                                               bool coldStart) {
  const auto tag = LocalScheduleEvaluator::kLogTag;
  // Giving up the key means that a schedule enabled again later is treated as a first evaluation,
  // not as a slot change.
  if (!schedule || !schedule->enabled) co_return std::nullopt;
  const auto slots = schedule->allEntries();
  if (slots.empty()) co_return std::nullopt;
  std::optional<ZonedTime> t;
  try {
    t = nowIn(schedule->timezone);
  } catch (const std::exception& error) {
    logger.warn(tag, "schedule: unresolvable timezone " + schedule->timezone, logging::LoggedError(error));
    // The old key is kept, so once the zone resolves, the next tick compares with the slot last
    // recorded.
    co_return lastKey;
  }
  const auto o = desiredAt(slots, *t);
  // Records the key without touching the player. A slot that begins while suppressed therefore
  // counts as dealt with and is not caught up later; the next change of key acts.
  if (suppress) co_return o.entryKey;
  if (lastKey) {
    // A gap has the key "", so this also covers a gap that goes on: the player is paused at its
    // start and not again each minute.
    if (o.entryKey == *lastKey) co_return lastKey;
    logger.info(tag, "schedule: slot changed to " + (o.isGap() ? std::string("a gap") : o.channelId));
    if (!o.isGap()) {
      auto asserting = assertSlot(apply, logger, player, o);
      const bool ok = co_await asserting;
      if (ok) {
        auto yielding = yieldOnce();
        co_await yielding;
      }
      // If the slot could not be applied, the player is left as it is, except on a cold start,
      // when it is made to play anyway.
      if (ok || coldStart) player->ensurePlaying();
    } else {
      player->pause();
    }
    // Given after a failed application too, so a slot that did not take effect is not tried again
    // every minute.
    co_return o.entryKey;
  }
  if (!o.isGap()) {
    logger.info(tag, "schedule: cold start mid-slot — asserting " + o.channelId);
    auto asserting = assertSlot(apply, logger, player, o);
    const bool ok = co_await asserting;
    if (ok) {
      auto yielding = yieldOnce();
      co_await yielding;
    }
    // Without a last key only a cold start forces playing. A schedule that is disabled and enabled
    // again mid-slot has its slot applied, but ensurePlaying is not called.
    if (coldStart) player->ensurePlaying();
  } else {
    logger.info(tag, "schedule: cold start in a gap — staying silent");
  }
  co_return o.entryKey;
}

// Watching the token makes build run again when it changes. Without a usable token everything
// stops; with one the evaluator starts afresh, with no last key.
LocalScheduleEvaluatorState LocalScheduleEvaluator::build() {
  const auto tokenState = ref().watch(network::deviceTokenControllerProvider);
  std::optional<std::string> token;
  if (tokenState.hasValue()) token = *tokenState.value();
  if (!token || token->empty()) {
    tearDown();
    return {};
  }
  active_ = true;
  lastKey_.reset();
  startedForOutputRecovery_ =
      ref().read(playback_host::deviceRuntimeStartReasonProvider) == playback_host::DeviceRuntimeStartReason::outputRecovery;
  // Exactly one of the two flags starts as true: a recovery start only records the first key, any
  // other start makes the player play.
  coldStartPending_ = !startedForOutputRecovery_;
  // The destructor sets the shared alive flag to false, so a callback that outlives the notifier
  // can test it before touching any member.
  ref().onDispose([this, alive = alive_] {
    if (*alive) tearDown();
  });
  ref().listen(ownScheduleProvider, [this](const std::optional<di::AsyncValue<std::optional<DeviceSchedule>>>&,
                                           const di::AsyncValue<std::optional<DeviceSchedule>>& next) {
    if (next.hasValue()) tick();
  });
  ref().listen(time::appMinuteTickProvider, [this](const std::optional<time::MinuteTick>&, const time::MinuteTick& t) {
    // The next evaluation that sees a schedule uses this flag up, and it has an effect only if
    // that evaluation finds a different key or had none.
    if (t.resumed) coldStartPending_ = true;
    tick();
  });
  // The first evaluation waits until build has returned. A teardown may come in between, hence the
  // second look at active_.
  async::EventLoop::current().scheduleMicrotask([this, alive = alive_] {
    if (*alive && active_) tick();
  });
  return {};
}

// Also ends a hold, so it does not carry over to the next token. An evaluation still running finds
// active_ false and its key is dropped.
void LocalScheduleEvaluator::tearDown() {
  active_ = false;
  lastKey_.reset();
  coldStartPending_ = false;
  held_ = false;
}

std::shared_ptr<ScheduledSlotApplier> LocalScheduleEvaluator::applier() {
  if (!applier_) {
    auto factory = ref().read(scheduledSlotApplierFactoryProvider);
    // The applier is made once and kept, but held_ is read at each call, so a hold that begins
    // halfway through an application is noticed.
    applier_ = factory(ref().read(scheduledSlotPlayerProvider), [this, alive = alive_] { return *alive && held_; });
  }
  return applier_;
}

void LocalScheduleEvaluator::tick() {
  if (!active_ || !mounted()) return;
  auto own = ref().read(ownScheduleProvider.notifier());
  // Not loaded yet differs from loaded without a schedule: the first stops here and keeps the last
  // key and both flags, the second is evaluated and clears the key.
  if (!own->hasValue()) return;
  auto schedule = own->current();
  // Both flags wait for an evaluation that sees a schedule: a player whose
  // first schedule arrives from the service still starts playing.
  const bool coldStart = schedule && std::exchange(coldStartPending_, false);
  bool suppress = schedule && std::exchange(startedForOutputRecovery_, false);
  if (held_) suppress = true;
  auto slotApplier = applier();
  ScheduleApplyFunction apply = [slotApplier](const ScheduleOccupancy& o) -> async::Future<void> {
    if (!o.entry) return async::Future<void>::value();
    return slotApplier->apply(*o.entry, o.occurrenceDate).then([](bool) {});
  };
  auto evaluating = evaluateScheduleTick(apply, ref().read(logging::deviceRuntimeLoggerProvider),
                                         ref().read(scheduleNowInTimezoneProvider), ref().read(scheduledSlotPlayerProvider),
                                         lastKey_, schedule, suppress, coldStart);
  evaluating.onComplete([this, alive = alive_](const async::Future<std::optional<std::string>>& done) {
    if (!*alive || !active_) return;
    // An error leaves the previous key in place, so the next tick makes the same comparison again.
    if (done.hasError()) {
      done.ignore();
      return;
    }
    lastKey_ = done.get();
  });
}

// Leaves lastKey_ alone, so ticks do not undo the request while the slot by the clock stays the
// same. With last key "1|540|630|c1", asking for "1|630|660|c2" at 10:00 keeps c2 on; at 10:30 the
// key changes and c2 is applied once more. An applier that gives false, as under a hold, yields
// skipped.
async::Future<ScheduledSlotOutcome> LocalScheduleEvaluator::applySlotByKey(std::string slotKey, std::string occurrenceDate) {
  auto schedule = ref().read(ownScheduleProvider.notifier())->current();
  if (!schedule || !schedule->enabled) co_return ScheduledSlotOutcome::unknownSlot;
  std::optional<ScheduleEntry> slot;
  for (const auto& e : schedule->allEntries()) {
    if (entryKey(e) == slotKey) {
      slot = e;
      break;
    }
  }
  if (!slot) co_return ScheduledSlotOutcome::unknownSlot;
  if (occurrenceDate.empty()) {
    occurrenceDate = slotOccurrenceDate(*slot, ref().read(scheduleNowInTimezoneProvider)(schedule->timezone));
  }
  auto applying = applier()->apply(*slot, occurrenceDate);
  const bool applied = co_await applying;
  co_return applied ? ScheduledSlotOutcome::applied : ScheduledSlotOutcome::skipped;
}

// Does not look at whether the schedule is enabled, and works without one, taking the date in UTC.
// This is not a coroutine, so an unresolvable zone throws from the call itself.
async::Future<bool> LocalScheduleEvaluator::applyEntryNow(ScheduleEntry slot) {
  auto schedule = ref().read(ownScheduleProvider.notifier())->current();
  const auto now = ref().read(scheduleNowInTimezoneProvider)(schedule ? schedule->timezone : std::string("UTC"));
  return applier()->apply(slot, slotOccurrenceDate(slot, now));
}

async::Future<void> runOwnScheduleEntryNow(di::Ref ref, ScheduleEntry slot) {
  auto runner = ref.read(player::localActionRunnerProvider);
  return runner->run([ref, slot = std::move(slot)]() -> async::Future<void> {
    // Tested inside the action, so the runner is still used for a slot without a channel.
    if (slot.channelId.empty()) co_return;
    auto applying = ref.read(localScheduleEvaluatorProvider.notifier())->applyEntryNow(slot);
    co_await applying;
    // The applier's answer is not read: the player is made to play even when the slot was skipped.
    ref.read(scheduledSlotPlayerProvider)->ensurePlaying();
  });
}

namespace {

// Reads the notifiers at each call and keeps no pointer to them, so it holds no state of its own.
class LocalSchedulePort final : public gateway::RemoteSchedulePort {
 public:
  explicit LocalSchedulePort(di::Ref ref) : ref_(std::move(ref)) {}
  async::Future<void> refreshOwnSchedule() override { return ref_.read(ownScheduleProvider.notifier())->refresh(); }
  async::Future<ScheduledSlotOutcome> applySlotByKey(const std::string& slotKey,
                                                     const std::string& occurrenceDate) override {
    return ref_.read(localScheduleEvaluatorProvider.notifier())->applySlotByKey(slotKey, occurrenceDate);
  }
  bool holdsBoundaryApplication() const override {
    return ref_.read(localScheduleEvaluatorProvider.notifier())->holdsBoundaryApplication();
  }

 private:
  di::Ref ref_;
};

}  // namespace

di::Override remoteSchedulePortOverride() {
  return gateway::remoteSchedulePortProvider.overrideWith([](di::Ref ref) -> std::shared_ptr<gateway::RemoteSchedulePort> {
    return std::make_shared<LocalSchedulePort>(ref);
  });
}

}  // namespace yosk::schedule
