#pragma once
// Runs the playback-issue assessment for one player: every change of its
// inputs and every deadline of the display rules (a confirmation time
// reached, a dismissal expired) re-evaluates them; the state is the shown
// issue, or the quiet status note when no issue is pending. Loop thread
// only; the one timer is the deadline timer, re-armed on every evaluation.
#include <functional>
#include <optional>

#include "core/async/event_loop.h"
#include "core/di/di.h"
#include "features/playback_health/application/playback_health.h"
#include "features/player/domain/queue_projection.h"
#include "features/schedule/domain/device_schedule.h"

namespace yosk::playback_health {

// The player's inputs, recomputed whenever a source changes.
extern const di::Provider<PlaybackHealthInputs> playbackHealthInputsProvider;

// Whether the first upcoming track of the newest queue projection is in the
// track cache (false until the cache is ready); again on every projection and
// every change of the cache.
extern const di::Provider<bool> playbackHealthNextTrackCachedProvider;
// Whether the player's own schedule has a gap now; again every wall-clock
// minute and on every change of the schedule.
extern const di::Provider<bool> playbackHealthInScheduleGapProvider;

// False without a successor; else whether `cached` holds the next one.
bool playbackNextTrackCached(const std::optional<player::EffectiveQueueProjection>& projection,
                             const std::function<bool(const std::string&)>& cached);
// False without a schedule, when it is disabled or empty, and for a zone the
// time-zone database lacks; else whether no entry occupies `now` there.
bool playbackInScheduleGap(const std::optional<schedule::DeviceSchedule>& schedule,
                           std::chrono::system_clock::time_point now);

// The current time for every rule here: the loop's wall clock.
extern const di::Provider<std::function<HealthTime()>> playbackHealthClockProvider;

class PlaybackIssueDisplayController : public di::Notifier<PlaybackIssueDisplayState> {
 public:
  static constexpr const char* kLogTag = "playback.health";

  PlaybackIssueDisplayState build() override;
  void dismiss(PlaybackIssueCategory category);
  // The player's pairing was released: evidence goes, dismissals stay.
  void reset();

  const PlaybackIssueDisplayRules& rules() const { return rules_; }

 private:
  PlaybackHealthInputs effective(PlaybackHealthInputs inputs) const;
  PlaybackIssueDisplayState advance(const PlaybackHealthInputs& inputs);
  PlaybackIssueDisplayState project(const PlaybackHealthInputs& inputs, HealthTime now);
  void logTransition(const std::optional<PlaybackHealthIssue>& before, const char* verb);

  PlaybackIssueDisplayRules rules_;
  std::exception_ptr retainedError_;
  PlaybackHealthInputs inputs_;
  async::Timer deadline_;
};

inline const auto playbackIssueDisplayControllerProvider =
    di::NotifierProvider<PlaybackIssueDisplayController>("playbackIssueDisplayControllerProvider");

}  // namespace yosk::playback_health
