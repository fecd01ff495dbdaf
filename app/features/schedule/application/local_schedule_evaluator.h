#pragma once
// Makes a player follow its own schedule: evaluates it on every minute tick
// and every change of the schedule, in the schedule's zone, and at each
// slot boundary applies the new slot (and makes the player play) or pauses
// the player when a gap begins. Applies a slot on request too. A support
// session holds boundary application while it owns the player.
// Loop thread only; one per player runtime, started eagerly.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "features/gateway/application/remote_control_ports.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/schedule/application/schedule_clock.h"
#include "features/schedule/application/scheduled_slot_applier.h"
#include "features/schedule/domain/schedule_evaluation.h"

namespace yosk::schedule {

using gateway::ScheduledSlotOutcome;

// The player the schedule drives: the now-playing notifier by default.
extern const di::Provider<std::shared_ptr<player::ScheduledSlotPlayer>> scheduledSlotPlayerProvider;

// Makes the evaluator's applier; `cancelled` reads its hold.
using ScheduledSlotApplierFactory =
    std::function<std::shared_ptr<ScheduledSlotApplier>(std::shared_ptr<player::ScheduledSlotPlayer> player,
                                                        std::function<bool()> cancelled)>;
extern const di::Provider<ScheduledSlotApplierFactory> scheduledSlotApplierFactoryProvider;

using ScheduleApplyFunction = std::function<async::Future<void>(const ScheduleOccupancy&)>;

// One evaluation; gives the new last key (a slot key, "" for a gap, none
// without a usable schedule).
async::Future<std::optional<std::string>> evaluateScheduleTick(ScheduleApplyFunction apply,
                                                               logging::ScopedAppLogger logger, ScheduleNowIn nowIn,
                                                               std::shared_ptr<player::ScheduledSlotPlayer> player,
                                                               std::optional<std::string> lastKey,
                                                               std::optional<DeviceSchedule> schedule, bool suppress,
                                                               bool coldStart);

struct LocalScheduleEvaluatorState {
  bool operator==(const LocalScheduleEvaluatorState&) const = default;
};

class LocalScheduleEvaluator : public di::Notifier<LocalScheduleEvaluatorState>,
                               public std::enable_shared_from_this<LocalScheduleEvaluator> {
 public:
  static constexpr const char* kLogTag = "schedule.evaluator";

  LocalScheduleEvaluatorState build() override;

  async::Future<ScheduledSlotOutcome> applySlotByKey(std::string slotKey, std::string occurrenceDate);
  async::Future<bool> applyEntryNow(ScheduleEntry slot);

  // Called only by the support playback lifecycle.
  void holdBoundaryApplication() { held_ = true; }
  void resumeBoundaryApplication() { held_ = false; }
  bool holdsBoundaryApplication() const { return held_; }

 private:
  void tearDown();
  void tick();
  std::shared_ptr<ScheduledSlotApplier> applier();

  std::optional<std::string> lastKey_;
  bool coldStartPending_ = false;
  bool startedForOutputRecovery_ = false;
  bool held_ = false;
  bool active_ = false;
  std::shared_ptr<ScheduledSlotApplier> applier_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~LocalScheduleEvaluator() override { *alive_ = false; }
};

inline const auto localScheduleEvaluatorProvider =
    di::NotifierProvider<LocalScheduleEvaluator>("localScheduleEvaluatorProvider");

// The schedule screen's "play now": through the player's local-action runner
// (which first takes the player back from a support session), applies the
// slot at once and makes the player play. A slot without a channel does
// nothing.
async::Future<void> runOwnScheduleEntryNow(di::Ref ref, ScheduleEntry slot);

// The remote-control port over the own schedule and the evaluator.
di::Override remoteSchedulePortOverride();

}  // namespace yosk::schedule
