#pragma once
// What the schedule's audio pre-download fetches and within which budget:
// the plan of one sync, the planner that interleaves the lanes of the
// demand, the per-owner budget, and the start spacing and failure backoff
// the players of one host share. Pure, except the lane's own fields.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "features/player/domain/audio_quality.h"
#include "features/schedule/domain/schedule_evaluation.h"

namespace yosk::schedule {

struct ScheduleAudioTarget {
  std::string trackId;
  std::int64_t bytes = 0;
  bool operator==(const ScheduleAudioTarget&) const = default;
};

class ScheduleAudioPlan {
 public:
  ScheduleAudioPlan() = default;
  explicit ScheduleAudioPlan(std::vector<ScheduleAudioTarget> targets) : targets_(std::move(targets)) {}
  static ScheduleAudioPlan empty() { return {}; }

  const std::vector<ScheduleAudioTarget>& targets() const { return targets_; }
  std::int64_t bytes() const;
  // In plan order.
  std::vector<std::string> trackIds() const;
  // Same ids at the same positions; bytes are not compared.
  bool hasSameTargetsAs(const ScheduleAudioPlan& other) const;

 private:
  std::vector<ScheduleAudioTarget> targets_;
};

using ScheduleAudioSizeOf = std::function<std::optional<std::int64_t>(const std::string& trackId)>;

class ScheduleAudioPlanner {
 public:
  static constexpr std::chrono::seconds kPrimarySpan{2700};

  struct Split {
    std::vector<player::PlayerTrack> primary;
    std::vector<player::PlayerTrack> secondary;
  };
  // Skips live tracks, empty ids and repeats within the lane; a track is
  // primary while the primary tracks before it last under 45 minutes.
  static Split split(const ScheduleAudioLane& lane);
  static std::vector<player::PlayerTrack> roundRobin(const std::vector<std::vector<player::PlayerTrack>>& lists);
  // A track two lanes share is planned (and counted against the budget)
  // once. Stops at the first target that no longer fits.
  static ScheduleAudioPlan plan(std::int64_t budgetBytes, const ScheduleAudioSizeOf& sizeOf,
                                const ScheduleAudioDemand& demand, player::AudioQuality quality);
};

class ScheduleAudioPolicy {
 public:
  // Half of the capacity downloads leave free, shared by the retaining owners.
  static std::int64_t ownerBudgetBytes(std::int64_t maxBytes, std::int64_t ownerCount, std::int64_t pinnedBytes);
};

// Start spacing (20 s) and failure backoff shared by the pre-downloaders of one lane.
class ScheduleAudioHostLane {
 public:
  static constexpr std::chrono::seconds kStartSpacing{20};

  std::optional<async::Duration> waitBeforeStart(async::WallTime now) const;
  async::Duration recordFailure(async::WallTime now, bool rateLimited);
  void recordSuccess();
  void recordStart(async::WallTime now) { lastStart_ = now; }
  int failures() const { return failures_; }

 private:
  std::optional<async::WallTime> lastStart_;
  std::optional<async::WallTime> backoffUntil_;
  int failures_ = 0;
};

}  // namespace yosk::schedule
