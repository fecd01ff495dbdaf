#pragma once
// Turns one occurrence of a slot into playback: finds the channel's content
// (prefetched cache first, then the network), sets the slot's volume, starts
// the channel (in the occurrence's shuffled order when asked) and marks the
// playback as the schedule's. Applications run one at a time in call order;
// two requests for the same occurrence while it runs share one future.
// Loop thread only; the evaluator owns it and is its only caller.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/schedule/data/shuffled_occurrence_store.h"
#include "features/schedule/domain/device_schedule.h"

namespace yosk::schedule {

using ChannelContextLookup =
    std::function<async::Future<std::optional<player::PlaybackContext>>(const std::string& channelId)>;

struct ScheduledSlotApplierDeps {
  explicit ScheduledSlotApplierDeps(logging::ScopedAppLogger logger) : logger(std::move(logger)) {}

  std::shared_ptr<player::ScheduledSlotPlayer> player;
  ChannelContextLookup cachedLookup;
  ChannelContextLookup networkLookup;
  // The evaluator's hold on boundary application.
  std::function<bool()> cancelled;
  std::function<void(int percent)> setVolume;
  // None: shuffled slots play without remembering their occurrence.
  std::function<async::Future<std::shared_ptr<ShuffledOccurrenceStore>>()> occurrenceStore;
  logging::ScopedAppLogger logger;
};

class ScheduledSlotApplier {
 public:
  static constexpr const char* kLogTag = "schedule.slot";

  explicit ScheduledSlotApplier(ScheduledSlotApplierDeps deps) : deps_(std::move(deps)) {}

  // True when the application ran to its end and the player is then on the
  // slot's channel; false when abandoned, without content, or not taken.
  async::Future<bool> apply(const ScheduleEntry& slot, const std::string& occurrenceDate);

 private:
  struct Snapshot {
    bool playing = false;
    bool sameChannel = false;
  };

  async::Future<bool> run(ScheduleEntry slot, std::string id, std::optional<async::Future<void>> pending,
                          std::optional<Snapshot> snapshot);
  async::Future<std::optional<player::PlaybackContext>> resolve(std::string channelId);
  async::Future<void> shuffledStart(const ScheduleEntry& slot, player::PlaybackContext content, std::string id,
                                    Snapshot snapshot);
  Snapshot snapshotFor(const ScheduleEntry& slot) const;

  ScheduledSlotApplierDeps deps_;
  std::map<std::string, async::Future<bool>> inFlight_;
  async::Future<void> chain_ = async::Future<void>::value();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~ScheduledSlotApplier() { *alive_ = false; }
};

}  // namespace yosk::schedule
