/*
 * Keeps the player's queue on the block that a station's day plan puts at the current time.
 * play(), restore(), ticks and refreshes obtain a day, find the position for now and pass it to
 * startBlock(), which applies it to the player and reports a projection; handleExhausted() reloads
 * when the day has no block for now. currentDay_, currentBlock_ and currentKey_ follow what was
 * started, while heldDay_ and pendingApply_ wait for a later tick or drain. reset() raises
 * generation_, which the loading and starting coroutines compare after a suspension to drop
 * results from before it.
 */
#include "features/station/application/station_queue_runtime.h"

#include <sstream>

#include <date/tz.h>

#include "core/async/attempt.h"
#include "core/logging/logging_providers.h"
#include "core/network/identity/device_identity.h"
#include "features/station/data/shared_prefs_station_day_store.h"
#include "features/station/data/station_block_context.h"
#include "features/station/domain/station_clock_position.h"

namespace yosk::station {
namespace {

// Resolves indexes to ids, since an index counts positions in its own day's track table and can't
// be compared between two days.
std::vector<std::string> poolIds(const StationDay& day, const StationDayBlock& block) {
  std::vector<std::string> ids;
  for (const auto index : block.trackIndexes) ids.push_back(day.tracks[static_cast<std::size_t>(index)].id);
  return ids;
}

}  // namespace

StationQueueRuntime::StationQueueRuntime(Ports ports, logging::ScopedAppLogger logger)
    : ports_(std::move(ports)), logger_(std::move(logger)) {}

// Floors, so the result is never ahead of the device clock. It is device time and has to go
// through stationTime() before a block is looked up.
StationInstant StationQueueRuntime::deviceNow() const {
  return std::chrono::floor<std::chrono::microseconds>(async::EventLoop::current().wallNow());
}

// An explicit intent wins. With following off, as after play(), a block starts playing; with it
// on, as after a restore, the player's settled intent carries over, and an unsettled player counts
// as paused.
player::PlaybackIntent StationQueueRuntime::resolveStartIntent(std::optional<player::PlaybackIntent> intent) const {
  if (intent) return *intent;
  if (!followPlayerIntent_) return player::PlaybackIntent::playing;
  return ports_.player->settledIntent().value_or(player::PlaybackIntent::paused);
}

// A transient failure still lets the transition go on, and startBlock() hands that admission to
// the player; a denial, or an alternative not named here, blocks it.
bool StationQueueRuntime::slotPermits(const player::PlaybackSlotAdmission& admission) const {
  if (std::holds_alternative<player::PlaybackSlotAcquired>(admission)) return true;
  if (const auto* transient = std::get_if<player::PlaybackSlotTransientFailure>(&admission)) {
    logger_.warn(kLogTag, "station slot unavailable; continuing the transition", transient->error);
    return true;
  }
  if (const auto* denied = std::get_if<player::PlaybackSlotAuthoritativeDenied>(&admission)) {
    logger_.warn(kLogTag, "station slot denied", denied->error);
  }
  return false;
}

void StationQueueRuntime::warm(const StationDay& day, const StationDayBlock& block) {
  auto warming = ports_.prefetch->warm(day, block);
}

// An empty block may be started again on each tick while the shown id stays on the older block, so
// the warning is tied to the block id. startBlock() clears that id once a block with tracks comes
// up.
void StationQueueRuntime::logEmptyBlockOnce(const StationDayBlock& block) {
  if (emptyBlockLogged_ == block.blockId) return;
  emptyBlockLogged_ = block.blockId;
  logger_.warn(kLogTag, "station " + (currentDay_ ? currentDay_->stationId : std::string()) + ": block " +
                            block.blockId + " resolves to zero tracks — holding the current queue until the next boundary");
}

StationRuntimeOutcome StationQueueRuntime::outcomeOf(const StartBlockResult& result) {
  if (result.projection) return StationRuntimeProjected{*result.projection};
  return StationRuntimeUnchanged{};
}

// Puts a block on the player, or merely records it when it has no tracks. started is false when
// the slot was denied, the apply failed or a reset came in between; the first two put the former
// key, day and block back so that a later call can try again. An empty block counts as started and
// leaves the player and currentKey_ alone.
async::Future<StartBlockResult> StationQueueRuntime::startBlock(StationDay day, StationDayBlock block,
                                                                std::int64_t trackIndex, bool hasStation,
                                                                StartOptions options) {
  auto self = shared_from_this();
  const auto g = generation_;
  const auto intent = resolveStartIntent(options.startIntent);
  const auto key = stationBlockKey(block, day.stationVersion);
  const bool keyChanged = key != currentKey_;
  StartBlockResult result;
  if (!block.trackIndexes.empty()) {
    emptyBlockLogged_.reset();
    // play() and handleExhausted() have already replaced currentDay_ with the loaded day, so they
    // pass what was held before; falling back to the members would roll back to the new day.
    const auto previous = options.previous.value_or(Previous{currentDay_, currentBlock_});
    const auto oldKey = currentKey_;
    currentKey_ = key;
    struct Applying {
      int& count;
      explicit Applying(int& c) : count(c) { ++count; }
      ~Applying() { --count; }
    } applyingNow(applying_);
    auto context = stationBlockContext(day, block, trackIndex);
    ports_.player->setStationPlayMode();
    std::optional<player::PlaybackSlotAdmission> admission;
    if (intent == player::PlaybackIntent::playing) {
      auto asking = ports_.player->ensureSlot(key);
      admission = co_await asking;
    }
    if (generation_ != g) co_return result;
    const auto restorePrevious = [&] {
      currentKey_ = oldKey;
      currentDay_ = previous.day;
      currentBlock_ = previous.block;
      warm(day, block);
    };
    if (admission && !slotPermits(*admission)) {
      ports_.player->pause();
      restorePrevious();
      co_return result;
    }
    player::ScheduledSlotPlayer::ApplyOptions apply;
    apply.reseat = options.reseat;
    apply.slotAdmission = admission;
    apply.startIntent = intent;
    auto applying = async::attempt(ports_.player->applyResolvedChannel(std::move(context), apply));
    auto applied = co_await applying;
    // A reset during the apply has already cleared the state; restoring or writing it here would
    // bring the old station back.
    if (generation_ != g) co_return result;
    if (applied.failed()) {
      logger_.warn(kLogTag, "applying block " + block.blockId + " failed; retrying on the next tick", applied.error());
      restorePrevious();
      co_return result;
    }
    currentDay_ = day;
    currentBlock_ = block;
    currentTrackIndex_ = trackIndex;
    result.projection = StationPlaybackProjection{day.stationId,      day.stationVersion, block.blockId,  block.name,
                                                  block.validUntil,   day.chainLocalDate, day.timezone};
  } else {
    currentDay_ = day;
    currentBlock_ = block;
    currentTrackIndex_ = trackIndex;
    logEmptyBlockOnce(block);
    // With a station already shown, the older projection stays. Without one, this gives the caller
    // something to show, with no block name or end time.
    if (!hasStation) {
      result.projection = StationPlaybackProjection{day.stationId,  day.stationVersion, block.blockId, std::nullopt,
                                                    std::nullopt,   day.chainLocalDate, day.timezone};
    }
  }
  // A repair is owed only within the block in which the navigation happened.
  if (keyChanged) pendingRepairKey_.reset();
  warm(day, block);
  result.started = true;
  co_return result;
}

// Waits double from one call to the next: a first wait of d is followed by 2d, 4d and so on, up to
// the cap. A successful start in handleExhausted() and reset() both return to the first value.
void StationQueueRuntime::armExhaustedBackoff() {
  exhaustedUntil_ = deviceNow() + exhaustedDelay_;
  exhaustedDelay_ = std::min(exhaustedDelay_ * 2, std::chrono::seconds(kLongestBackoff));
}

// Reloads a station whose day has no block for now; calls within the backoff window return at
// once. No position in the new day, a start that fails and a load that fails each arm a further
// wait.
async::Future<StationRuntimeOutcome> StationQueueRuntime::handleExhausted(
    std::string stationId, bool hasStation, std::optional<Previous> previous,
    std::optional<player::PlaybackIntent> startIntent) {
  auto self = shared_from_this();
  const auto g = generation_;
  if (exhaustedUntil_ && deviceNow() < *exhaustedUntil_) co_return StationRuntimeUnchanged{};
  const auto prev = previous.value_or(Previous{currentDay_, currentBlock_});
  auto work = async::attempt([&]() -> async::Future<StationRuntimeOutcome> {
    auto loading = ports_.loader->loadWithCacheFallback(stationId);
    auto result = co_await loading;
    if (generation_ != g) co_return StationRuntimeUnchanged{};
    if (std::holds_alternative<StationUnpublished>(result)) {
      restorePendingStationId_.reset();
      co_return StationRuntimeStopDue{StationStopReason::unpublished};
    }
    auto day = std::get<StationLoaded>(std::move(result)).day;
    currentDay_ = day;
    const auto position = stationBlockPosition(day, day.stationTime(deviceNow()));
    if (!position) {
      currentDay_ = prev.day;
      armExhaustedBackoff();
      co_return StationRuntimeUnchanged{};
    }
    pendingApply_.reset();
    auto starting = startBlock(day, position->block, position->trackIndex, hasStation,
                               StartOptions{prev, false, startIntent});
    const auto started = co_await starting;
    if (generation_ != g) co_return StationRuntimeUnchanged{};
    if (!started.started) {
      armExhaustedBackoff();
      co_return StationRuntimeUnchanged{};
    }
    // This completes a restore that couldn't start earlier, so from here on blocks follow the
    // player's own intent, as they do after a direct restore.
    if (restorePendingStationId_ == stationId) {
      restorePendingStationId_.reset();
      followPlayerIntent_ = true;
    }
    exhaustedUntil_.reset();
    exhaustedDelay_ = kFirstBackoff;
    co_return outcomeOf(started);
  });
  auto outcome = co_await work;
  if (!outcome.failed()) co_return outcome.value();
  if (generation_ == g) {
    logger_.warn(kLogTag, "station " + stationId + " chain exhausted and refetch failed; holding the current block",
                 outcome.error());
    armExhaustedBackoff();
  }
  co_return StationRuntimeUnchanged{};
}

// Loads a station and starts its current block, playing by default. When switching, leftovers of
// the previous station are dropped before the load, and an unpublished station fails the future
// instead of yielding a stop outcome.
async::Future<StationRuntimeOutcome> StationQueueRuntime::play(std::string stationId, bool hasStation,
                                                               bool switching) {
  auto self = shared_from_this();
  followPlayerIntent_ = false;
  const auto g = generation_;
  const Previous prev{currentDay_, currentBlock_};
  if (switching) {
    pendingApply_.reset();
    ports_.stopPolicy->clearPending();
    pendingRepairKey_.reset();
  }
  auto loading = ports_.loader->loadWithCacheFallback(stationId);
  auto result = co_await loading;
  if (generation_ != g) co_return StationRuntimeUnchanged{};
  if (auto* unpublished = std::get_if<StationUnpublished>(&result)) {
    if (switching) throw unpublished->exception;
    co_return StationRuntimeStopDue{StationStopReason::unpublished};
  }
  auto day = std::get<StationLoaded>(std::move(result)).day;
  currentDay_ = day;
  const auto position = stationBlockPosition(day, day.stationTime(deviceNow()));
  if (!position) {
    auto exhausted = handleExhausted(day.stationId, hasStation, prev, std::nullopt);
    co_return co_await exhausted;
  }
  auto starting = startBlock(day, position->block, position->trackIndex, hasStation, StartOptions{prev, false, std::nullopt});
  co_return outcomeOf(co_await starting);
}

// Turns an exception from tick() into an unchanged outcome, so one bad evaluation doesn't fail the
// caller and the next tick can try again.
async::Future<StationRuntimeOutcome> StationQueueRuntime::onTick(std::optional<std::string> shownBlockId,
                                                                 bool hasStation, bool isActive,
                                                                 std::function<async::Future<void>()> refresh) {
  auto self = shared_from_this();
  auto work = async::attempt(tick(std::move(shownBlockId), hasStation, isActive, std::move(refresh)));
  auto outcome = co_await work;
  if (!outcome.failed()) co_return outcome.value();
  logger_.warn(kLogTag, "tick evaluation failed", outcome.error());
  co_return StationRuntimeUnchanged{};
}

async::Future<StationRuntimeOutcome> StationQueueRuntime::tick(std::optional<std::string> shownBlockId,
                                                               bool hasStation, bool isActive,
                                                               std::function<async::Future<void>()> refresh) {
  auto self = shared_from_this();
  if (isActive) {
    // A held day is one a refresh brought but couldn't apply, or one whose block failed to start,
    // so it goes before the current one.
    const auto day = heldDay_ ? heldDay_ : currentDay_;
    if (!day) co_return StationRuntimeUnchanged{};
    const auto now = day->stationTime(deviceNow());
    const auto position = stationBlockPosition(*day, now);
    if (!position) {
      auto exhausted = handleExhausted(day->stationId, hasStation, std::nullopt, std::nullopt);
      co_return co_await exhausted;
    }
    if (position->block.blockId == shownBlockId) {
      ports_.prefetch->maybeTopUp(*day, now, std::move(refresh));
      co_return StationRuntimeUnchanged{};
    }
    // The boundary start replaces the queue anyway; a change still waiting for the former block
    // would later put that block back.
    pendingApply_.reset();
    const auto g = generation_;
    auto starting = startBlock(*day, position->block, position->trackIndex, hasStation, {});
    const auto started = co_await starting;
    if (generation_ != g) co_return StationRuntimeUnchanged{};
    if (started.started) {
      heldDay_.reset();
    } else {
      // startBlock() may have rolled currentDay_ back, so the day is kept here for the next tick.
      heldDay_ = day;
    }
    co_return outcomeOf(started);
  }
  if (restorePendingStationId_) {
    auto exhausted =
        handleExhausted(*restorePendingStationId_, hasStation, std::nullopt, player::PlaybackIntent::paused);
    co_return co_await exhausted;
  }
  co_return StationRuntimeUnchanged{};
}

// Fetches the chain anew and disturbs the player as little as the difference allows. A different
// current block starts at once, an unchanged pool only swaps the held data, and a changed pool or
// shuffle flag within the same block waits in pendingApply_. A failed load keeps everything, and
// an unpublished station only defers the stop.
async::Future<StationRuntimeOutcome> StationQueueRuntime::refreshAndApply(std::optional<std::string> stationId) {
  auto self = shared_from_this();
  if (!stationId || !currentDay_ || !currentBlock_) co_return StationRuntimeUnchanged{};
  const auto g = generation_;
  auto loading = async::attempt(ports_.loader->loadFresh(*stationId));
  auto loaded = co_await loading;
  if (loaded.failed()) {
    logger_.warn(kLogTag, "refresh failed for " + *stationId + "; keeping the held chain", loaded.error());
    co_return StationRuntimeUnchanged{};
  }
  if (generation_ != g) co_return StationRuntimeUnchanged{};
  if (std::holds_alternative<StationUnpublished>(loaded.value())) {
    ports_.stopPolicy->defer();
    co_return StationRuntimeUnchanged{};
  }
  auto day = std::get<StationLoaded>(std::move(loaded.value())).day;
  heldDay_.reset();
  const auto position = stationBlockPosition(day, day.stationTime(deviceNow()));
  if (!position) {
    heldDay_ = day;
    co_return StationRuntimeUnchanged{};
  }
  if (position->block.blockId != currentBlock_->blockId) {
    auto starting = startBlock(day, position->block, position->trackIndex, true, {});
    co_return outcomeOf(co_await starting);
  }
  const auto ids = poolIds(day, position->block);
  if (ids.empty()) {
    heldDay_ = day;
    logEmptyBlockOnce(position->block);
    co_return StationRuntimeUnchanged{};
  }
  if (poolIds(*currentDay_, *currentBlock_) == ids && currentBlock_->isShuffle == position->block.isShuffle) {
    currentDay_ = day;
    currentBlock_ = position->block;
    ports_.refreshStations();
    co_return StationRuntimeChainRenewed{day.stationVersion, day.chainLocalDate};
  }
  std::int64_t equivalent = 0;
  if (const auto playing = ports_.player->currentTrackId()) {
    const auto found = std::find(ids.begin(), ids.end(), *playing);
    if (found != ids.end()) {
      // Continues after the track now playing and wraps at the end: with 4 ids, playing position 1
      // gives 2 and position 3 gives (3 + 1) % 4 = 0. A track outside the new pool leaves 0.
      equivalent = static_cast<std::int64_t>((found - ids.begin() + 1) % static_cast<std::ptrdiff_t>(ids.size()));
    }
  }
  pendingApply_ = PendingApply{day, position->block, equivalent};
  co_return StationRuntimePendingChanged{};
}

async::Future<StationRuntimeOutcome> StationQueueRuntime::drainPendingApply() {
  auto self = shared_from_this();
  if (!pendingApply_) co_return StationRuntimeUnchanged{};
  // Copied, because a tick, play() or reset() can clear pendingApply_ while the start is
  // suspended. It is cleared here only after a successful start, so a failed one can be drained
  // again.
  const auto pending = *pendingApply_;
  auto starting = startBlock(pending.day, pending.block, pending.trackIndex, true, {});
  const auto started = co_await starting;
  if (started.started) pendingApply_.reset();
  co_return outcomeOf(started);
}

// An explicit skip or selection only marks the current key; the queue is brought back to the clock
// when a track next ends by itself, in repairAfterNavigation(). Recovery from a dead track does
// neither.
async::Future<StationRuntimeOutcome> StationQueueRuntime::onPlayerTransition(player::PlayerTransitionEvent event,
                                                                             bool isActive) {
  switch (event.cause) {
    case player::PlayerTransitionCause::explicitSkip:
    case player::PlayerTransitionCause::queueSelection:
      if (isActive && currentKey_) pendingRepairKey_ = currentKey_;
      return async::Future<StationRuntimeOutcome>::value(StationRuntimeUnchanged{});
    case player::PlayerTransitionCause::naturalCompletion:
      return repairAfterNavigation(std::move(event));
    case player::PlayerTransitionCause::deadTrackRecovery:
      break;
  }
  return async::Future<StationRuntimeOutcome>::value(StationRuntimeUnchanged{});
}

async::Future<StationRuntimeOutcome> StationQueueRuntime::repairAfterNavigation(player::PlayerTransitionEvent event) {
  auto self = shared_from_this();
  if (!pendingRepairKey_ || !currentDay_ || !currentBlock_ || currentBlock_->trackIndexes.empty()) {
    co_return StationRuntimeUnchanged{};
  }
  if (pendingRepairKey_ == currentKey_) {
    const auto& block = *currentBlock_;
    const auto n = static_cast<std::int64_t>(block.trackIndexes.size());
    auto j = stationBlockTrackIndex(block, currentDay_->stationTime(deviceNow()), currentDay_->tracks);
    const auto idAt = [&](std::int64_t position) {
      return currentDay_->tracks[static_cast<std::size_t>(block.trackIndexes[static_cast<std::size_t>(position)])].id;
    };
    // If the clock still points at the track that just ended, the following one is due: in a block
    // of 5, position 4 becomes (4 + 1) % 5 = 0. When the player went there by itself, no restart
    // is needed.
    if (idAt(j) == event.fromTrackId) j = (j + 1) % n;
    if (idAt(j) != event.toTrackId) {
      // The start runs on the same key, so startBlock() keeps the pending repair, and a failed
      // start leaves it for the next natural completion.
      auto starting = startBlock(*currentDay_, block, j, true, StartOptions{std::nullopt, true, std::nullopt});
      const auto started = co_await starting;
      if (started.started) pendingRepairKey_.reset();
      co_return outcomeOf(started);
    }
  }
  pendingRepairKey_.reset();
  co_return StationRuntimeUnchanged{};
}

// Brings back the day stored for this device, paused. A missing device id, a missing record or a
// reset yields an empty result. When the start fails, restorePendingStationId_ stays set so that
// inactive ticks go on trying.
async::Future<StationRestoreResult> StationQueueRuntime::restore() {
  auto self = shared_from_this();
  const auto g = generation_;
  auto identifying = async::attempt(ports_.deviceId());
  auto identified = co_await identifying;
  if (identified.failed() || !identified.value() || generation_ != g) {
    co_return StationRestoreResult{std::nullopt, StationRuntimeUnchanged{}};
  }
  const auto deviceId = identified.value();
  auto opening = ports_.store();
  auto store = co_await opening;
  if (generation_ != g) co_return StationRestoreResult{std::nullopt, StationRuntimeUnchanged{}};
  const auto stored = store->load(*deviceId);
  if (!stored) co_return StationRestoreResult{std::nullopt, StationRuntimeUnchanged{}};
  const auto day = *stored;
  const auto position = stationBlockPosition(day, day.stationTime(deviceNow()));
  if (!position) {
    // Set before the call, since handleExhausted() compares it with the station it started and
    // clears it on success or when the station is unpublished.
    restorePendingStationId_ = day.stationId;
    auto exhausted = handleExhausted(day.stationId, false, std::nullopt, player::PlaybackIntent::paused);
    auto outcome = co_await exhausted;
    if (generation_ != g) co_return StationRestoreResult{std::nullopt, StationRuntimeUnchanged{}};
    co_return StationRestoreResult{std::nullopt, outcome};
  }
  auto starting = startBlock(day, position->block, position->trackIndex, false,
                             StartOptions{std::nullopt, false, player::PlaybackIntent::paused});
  const auto started = co_await starting;
  if (generation_ != g) co_return StationRestoreResult{std::nullopt, StationRuntimeUnchanged{}};
  if (!started.started) {
    restorePendingStationId_ = day.stationId;
    armExhaustedBackoff();
    co_return StationRestoreResult{std::nullopt, StationRuntimeUnchanged{}};
  }
  followPlayerIntent_ = true;
  std::weak_ptr<StationQueueRuntime> weak = weak_from_this();
  // The stored day has been started already; this load only replaces currentDay_, so later ticks
  // can work out the position from newer data. The weak pointer and generation check drop an
  // answer that outlives the runtime or a reset, and a load error counts as no reason to stop.
  auto freshen = ports_.loader->loadWithCacheFallback(day.stationId)
                     .then([weak, g](const StationLoadResult& result) -> std::optional<StationStopReason> {
                       auto runtime = weak.lock();
                       if (!runtime || runtime->generation_ != g) return std::nullopt;
                       if (const auto* loaded = std::get_if<StationLoaded>(&result)) {
                         runtime->currentDay_ = loaded->day;
                         return std::nullopt;
                       }
                       return StationStopReason::unpublished;
                     })
                     .catchError([](std::exception_ptr) -> std::optional<StationStopReason> { return std::nullopt; });
  co_return StationRestoreResult{std::move(freshen), outcomeOf(started)};
}

// The raised generation is what stops suspended coroutines from writing the old station back into
// the cleared fields. lastReconnectReconcile_ isn't touched, so the reconnect limit carries over
// to the next station.
StationRuntimeOutcome StationQueueRuntime::reset() {
  ++generation_;
  refreshTimer_.cancel();
  currentDay_.reset();
  currentBlock_.reset();
  heldDay_.reset();
  currentKey_.reset();
  emptyBlockLogged_.reset();
  exhaustedUntil_.reset();
  restorePendingStationId_.reset();
  pendingApply_.reset();
  pendingRepairKey_.reset();
  currentTrackIndex_ = 0;
  exhaustedDelay_ = kFirstBackoff;
  followPlayerIntent_ = false;
  return StationRuntimeCleared{};
}

void StationQueueRuntime::armJitteredRefresh(async::Duration delay, std::function<void()> action) {
  refreshTimer_.cancel();
  refreshTimer_ = async::Timer::oneShot(delay, std::move(action));
}

// True on the chain's local date and the day after, in the given zone. For a chain dated the 10th,
// the 10th gives 0 and the 11th gives 1; the 9th (-1) and the 12th (2) fail. currentDay_ serves
// only to convert device time into station time. Unreadable dates and unknown zones give false.
bool StationQueueRuntime::chainCoversNow(const std::optional<std::string>& chainLocalDate,
                                         const std::string& timezone) const {
  if (!chainLocalDate || timezone.empty() || !currentDay_) return false;
  try {
    int y = 0;
    unsigned m = 0, d = 0;
    char dash1 = 0, dash2 = 0;
    std::istringstream in(*chainLocalDate);
    in >> y >> dash1 >> m >> dash2 >> d;
    if (!in || dash1 != '-' || dash2 != '-') return false;
    const date::year_month_day chainDate{date::year(y), date::month(m), date::day(d)};
    if (!chainDate.ok()) return false;
    const auto zone = date::locate_zone(timezone);
    const auto local = zone->to_local(currentDay_->stationTime(deviceNow()));
    const auto localDay = date::floor<date::days>(local);
    const auto daysAfter = (localDay.time_since_epoch() - date::local_days(chainDate).time_since_epoch()).count();
    return daysAfter == 0 || daysAfter == 1;
  } catch (const std::exception&) {
    return false;
  }
}

// Asking has a side effect: a true answer starts a new interval, while a refusal leaves the old
// one running, so frequent reconnects can't keep pushing it out.
bool StationQueueRuntime::shouldReconcileOnReconnect(async::WallTime now) {
  if (lastReconnectReconcile_ && now - *lastReconnectReconcile_ < kReconnectInterval) return false;
  lastReconnectReconcile_ = now;
  return true;
}

// The ports are watched when the runtime is built, while the device id and the store are read when
// restore() asks for them.
const di::Provider<std::shared_ptr<StationQueueRuntime>> stationQueueRuntimeProvider(
    "stationQueueRuntimeProvider", [](di::Ref ref) {
      StationQueueRuntime::Ports ports;
      ports.player = ref.watch(stationPlayerPortProvider);
      ports.loader = ref.watch(stationPlaybackLoaderProvider);
      ports.prefetch = ref.watch(stationPlaybackPrefetchControllerProvider);
      ports.stopPolicy = ref.watch(stationStopPolicyProvider);
      // Awaited: a restarted player restores before its pairing may have loaded.
      ports.deviceId = [ref]() -> async::Future<std::optional<std::string>> {
        return ref.read(network::pairedDeviceControllerProvider.future())
            .then([](const std::optional<network::PairedDeviceInfo>& pairing) -> std::optional<std::string> {
              if (!pairing) return std::nullopt;
              return pairing->deviceId;
            });
      };
      ports.store = [ref] { return ref.read(stationDayStoreProvider.future()); };
      ports.refreshStations = [ref] { refreshStations(ref); };
      return std::make_shared<StationQueueRuntime>(std::move(ports), ref.watch(logging::deviceRuntimeLoggerProvider));
    });

}  // namespace yosk::station
