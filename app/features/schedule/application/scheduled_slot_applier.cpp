/*
 * Queues scheduled slots on a chain of futures and takes each through restore, lookup, volume,
 * start and mark. An occurrence id made from the entry key and the date links the steps: it keys
 * the applications in flight, determines the shuffled order and is stored to tell an occurrence
 * dealt before from a new one. The hold is checked before the lookup and again after it, but no
 * more once the volume is set.
 */
#include "features/schedule/application/scheduled_slot_applier.h"

#include "core/async/attempt.h"
#include "features/schedule/domain/schedule_evaluation.h"

namespace yosk::schedule {

ScheduledSlotApplier::Snapshot ScheduledSlotApplier::snapshotFor(const ScheduleEntry& slot) const {
  return Snapshot{deps_.player->isPlaying(), deps_.player->currentChannelId() == slot.channelId};
}

async::Future<bool> ScheduledSlotApplier::apply(const ScheduleEntry& slot, const std::string& occurrenceDate) {
  const auto id = slotOccurrenceId(entryKey(slot), occurrenceDate);
  if (auto it = inFlight_.find(id); it != inFlight_.end()) return it->second;
  auto pending = deps_.player->pendingRestore();
  std::optional<Snapshot> snapshot;
  // Without a pending restore the player's state is taken at the call, before the applications
  // queued ahead can change it. With one, run takes it after the restore.
  if (!pending) snapshot = snapshotFor(slot);

  auto previous = chain_;
  auto f = previous.then([this, alive = alive_, slot, id, pending, snapshot]() -> async::Future<bool> {
    if (!*alive) return async::Future<bool>::value(false);
    return run(slot, id, pending, snapshot);
  });
  // The tail drops the result and the error, so a failed application doesn't stop those queued
  // behind it. The caller still gets the error through f.
  chain_ = f.then([](bool) {}).catchError([](std::exception_ptr) {});
  inFlight_.emplace(id, f);
  f.onComplete([this, alive = alive_, id](const async::Future<bool>&) {
    if (*alive) inFlight_.erase(id);
  });
  return f;
}

async::Future<bool> ScheduledSlotApplier::run(ScheduleEntry slot, std::string id,
                                              std::optional<async::Future<void>> pending,
                                              std::optional<Snapshot> snapshot) {
  if (deps_.cancelled()) co_return false;
  if (pending) {
    auto restoring = async::attempt(*pending);
    co_await restoring;
  }
  if (!snapshot) snapshot = snapshotFor(slot);
  auto resolving = resolve(slot.channelId);
  auto content = co_await resolving;
  if (deps_.cancelled() || !content) co_return false;
  if (slot.volume) deps_.setVolume(*slot.volume);
  if (!slot.shuffle || content->isStationContext) {
    auto applying = deps_.player->applyResolvedChannel(*content, {});
    co_await applying;
  } else {
    auto starting = shuffledStart(slot, *content, id, *snapshot);
    co_await starting;
  }
  if (deps_.player->currentChannelId() != slot.channelId) co_return false;
  deps_.player->markScheduleChannelSource(slot.channelId, entryKey(slot));
  co_return true;
}

async::Future<std::optional<player::PlaybackContext>> ScheduledSlotApplier::resolve(std::string channelId) {
  // A lookup that is unset, fails, or finds nothing or no tracks passes on to the next one.
  for (const auto* lookup : {&deps_.cachedLookup, &deps_.networkLookup}) {
    if (!*lookup) continue;
    auto looking = async::attempt([&] { return (*lookup)(channelId); });
    auto found = co_await looking;
    if (found.failed()) {
      deps_.logger.warn(kLogTag, "schedule: content lookup failed for " + channelId, logging::LoggedError(found.error()));
      continue;
    }
    if (found.value() && !found.value()->tracks.empty()) co_return found.value();
  }
  deps_.logger.warn(kLogTag, "schedule: no playable content for " + channelId + " — skipping slot");
  co_return std::nullopt;
}

async::Future<void> ScheduledSlotApplier::shuffledStart(const ScheduleEntry& slot, player::PlaybackContext content,
                                                        std::string id, Snapshot snapshot) {
  auto order = slotShuffleOrder(content.tracks, id);
  std::shared_ptr<ShuffledOccurrenceStore> store;
  if (deps_.occurrenceStore) {
    auto opening = async::attempt([&] { return deps_.occurrenceStore(); });
    auto opened = co_await opening;
    if (!opened.failed()) store = opened.value();
  }
  const auto last = store ? store->read() : std::nullopt;
  const bool already = last == id;
  if (already && snapshot.sameChannel) {
    deps_.player->adoptQueueOrder(order);
    co_return;
  }
  // A new occurrence on the channel already playing skips this block and is only recorded below,
  // so the music isn't cut. A known one gets here only from another channel, and gets the same
  // order again.
  if (already || !snapshot.sameChannel || !snapshot.playing) {
    player::ScheduledSlotPlayer::ApplyOptions options;
    options.reseat = true;
    auto applying = deps_.player->applyResolvedChannel(content.copyWith(order), options);
    co_await applying;
    // Written only once the player is on the channel, so after a refusal the occurrence still
    // counts as new.
    if (!already && store && deps_.player->currentChannelId() == slot.channelId) {
      auto writing = store->write(id);
      co_await writing;
    }
    co_return;
  }
  if (store) {
    auto writing = store->write(id);
    co_await writing;
  }
}

}  // namespace yosk::schedule
