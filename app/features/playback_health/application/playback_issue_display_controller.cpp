/*
 * Gathers what the player, the gateway, the audio output, the track cache and the schedule report
 * into one snapshot and drives the display rules with it. A change in a watched source rebuilds
 * the snapshot and then the controller, whose build advances the rules, arms a timer for their
 * next deadline and returns the state. The timer merely invalidates the controller, so deadlines
 * take the same path as input changes. Dismissal and reset come from outside and publish through
 * setState. The rules, the last inputs and the retained error stay in the controller between
 * builds, as the evidence needs a history.
 */
#include "features/playback_health/application/playback_issue_display_controller.h"

#include "core/logging/logging_providers.h"
#include "features/gateway/application/gateway_providers.h"
#include "features/player/application/audio_output_monitor.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/player/data/loudness/queue_projection_registry_provider.h"
#include "features/schedule/application/own_schedule.h"
#include "features/schedule/domain/schedule_evaluation.h"
#include "core/time/app_minute_tick.h"

namespace yosk::playback_health {

bool playbackNextTrackCached(const std::optional<player::EffectiveQueueProjection>& projection,
                             const std::function<bool(const std::string&)>& cached) {
  if (!projection || projection->successors.empty()) return false;
  // Asks about the front alone: with successors a and b and only b cached, the answer is false.
  return cached(projection->successors.front().id);
}

bool playbackInScheduleGap(const std::optional<schedule::DeviceSchedule>& schedule,
                           std::chrono::system_clock::time_point now) {
  if (!schedule || !schedule->enabled) return false;
  const auto entries = schedule->allEntries();
  if (entries.empty()) return false;
  try {
    // Entries are in local time, so the instant is read in the schedule's own zone: 10:30 UTC is
    // 17:30 in Ho Chi Minh City and lies outside a slot from 08:00 to 12:00.
    const schedule::ZonedTime at(schedule->timezone, std::chrono::floor<std::chrono::seconds>(now));
    return schedule::desiredAt(entries, at).entryKey.empty();
  } catch (const std::exception&) {
    return false;  // a zone the database lacks
  }
}

// Rebuilt on every publication and every cache change; the projection the
// registry hands over inside subscribe is the one read here, not a change.
const di::Provider<bool> playbackHealthNextTrackCachedProvider(
    "playbackHealthNextTrackCachedProvider", [](di::Ref ref) {
      auto registry = ref.watch(player::queueProjectionConsumerRegistryProvider);
      const auto cacheState = ref.watch(player::cache::trackCacheManagerProvider);
      if (!registry) return false;
      // While this is true a callback is ignored; otherwise the projection delivered inside
      // subscribe would invalidate the provider during its own build, again on each rebuild. It is
      // shared because the callback outlives this function.
      auto subscribing = std::make_shared<bool>(true);
      auto projections = std::make_shared<player::QueueProjectionSubscription>(registry->subscribe(
          [ref, subscribing](const player::EffectiveQueueProjection&) {
            if (!*subscribing && ref.mounted()) ref.invalidateSelf();
          }));
      *subscribing = false;
      // Registered before the cache is checked, so the early return below still leaves a way to
      // cancel this subscription.
      ref.onDispose([projections] { projections->cancel(); });
      const auto* cache = cacheState.value();
      // Two separate cases: the provider has no value yet, or its value is an empty pointer.
      if (!cache || !*cache) return false;
      auto changes = std::make_shared<async::Subscription>((*cache)->changes().listen([ref](std::int64_t) {
        if (ref.mounted()) ref.invalidateSelf();
      }));
      ref.onDispose([changes] { changes->cancel(); });
      const auto manager = *cache;
      return playbackNextTrackCached(registry->newest(), [&manager](const std::string& id) { return manager->has(id); });
    });

const di::Provider<bool> playbackHealthInScheduleGapProvider(
    "playbackHealthInScheduleGapProvider", [](di::Ref ref) {
      // Watched for its effect alone: a gap can begin or end while the schedule itself stays the
      // same.
      ref.watch(time::appMinuteTickProvider);
      const auto schedule = ref.watch(schedule::ownScheduleProvider);
      const auto* value = schedule.value();
      return playbackInScheduleGap(value ? *value : std::nullopt, async::EventLoop::current().wallNow());
    });

const di::Provider<std::function<HealthTime()>> playbackHealthClockProvider(
    "playbackHealthClockProvider", [](di::Ref) -> std::function<HealthTime()> {
      // Hands out a function rather than a time, so each call reads the loop's clock anew instead
      // of the moment this provider was built.
      return [] { return async::EventLoop::current().wallNow(); };
    });

const di::Provider<PlaybackHealthInputs> playbackHealthInputsProvider(
    "playbackHealthInputsProvider", [](di::Ref ref) {
      PlaybackHealthInputs in;
      const auto nowPlaying = ref.watch(player::nowPlayingNotifierProvider);
      if (const auto* value = nowPlaying.value()) {
        in.intent = value->intent;
        in.processing = value->processing;
        in.isAudible = value->isAudible;
      }
      in.error = nowPlaying.error();
      // Counts as loading only with neither a value nor an error at hand; a reload that still
      // carries either one is judged by what it carries.
      in.isLoading = nowPlaying.isLoading() && !nowPlaying.hasValue() && !nowPlaying.hasError();
      in.impairment = ref.watch(player::playbackImpairmentProvider);
      const auto snapshot = ref.watch(gateway::gatewayConnectionSnapshotProvider);
      if (const auto* value = snapshot.value()) {
        in.gatewayState = value->state;
        in.disconnectCategory = value->lastDisconnectCategory;
      }
      in.audioOutputStatus = ref.watch(player::audioOutputMonitorProvider);
      in.nextTrackCached = ref.watch(playbackHealthNextTrackCachedProvider);
      in.inScheduleGap = ref.watch(playbackHealthInScheduleGapProvider);
      return in;
    });

PlaybackIssueDisplayState PlaybackIssueDisplayController::build() {
  ref().onDispose([this] { deadline_.cancel(); });
  return advance(ref().watch(playbackHealthInputsProvider));
}

// Works on a copy, so inputs_ keeps what the sources reported and the retained error enters only
// the evaluation.
PlaybackHealthInputs PlaybackIssueDisplayController::effective(PlaybackHealthInputs inputs) const {
  // A failed now-playing state that is being rebuilt keeps counting as failed.
  if (!inputs.error && inputs.isLoading && retainedError_) inputs.error = retainedError_;
  return inputs;
}

// The retained error is updated before effective() reads it. For the sequence error, loading,
// error the rules see a failure throughout and their clock is not interrupted; a snapshot that is
// neither failed nor loading drops it.
PlaybackIssueDisplayState PlaybackIssueDisplayController::advance(const PlaybackHealthInputs& inputs) {
  const auto now = ref().read(playbackHealthClockProvider)();
  if (inputs.error) {
    retainedError_ = inputs.error;
  } else if (!inputs.isLoading) {
    retainedError_ = nullptr;
  }
  inputs_ = inputs;
  const auto used = effective(inputs);
  // Taken before the rules are replaced, since logTransition compares it with the new shown issue.
  const auto before = rules_.shownIssue;
  rules_ = rules_.evaluate(assessPlaybackHealth(used), now);
  logTransition(before, "shown");
  return project(used, now);
}

PlaybackIssueDisplayState PlaybackIssueDisplayController::project(const PlaybackHealthInputs& inputs,
                                                                  HealthTime now) {
  // The old deadline may no longer apply after an evaluation or a dismissal. If the rules name no
  // next one, no timer stays armed.
  deadline_.cancel();
  if (const auto next = rules_.nextDeadline(now)) {
    // The timer goes with the controller, so `this` outlives it.
    deadline_ = async::Timer::oneShot(std::chrono::duration_cast<async::Duration>(*next - now), [this] {
      if (mounted()) ref().invalidateSelf();
    });
  }
  PlaybackIssueDisplayState state;
  state.shownIssue = rules_.shownIssue;
  if (!rules_.pendingIssue) state.statusNote = classifyPlaybackStatus(inputs);
  return state;
}

void PlaybackIssueDisplayController::logTransition(const std::optional<PlaybackHealthIssue>& before, const char* verb) {
  const auto& after = rules_.shownIssue;
  const auto categoryOf = [](const std::optional<PlaybackHealthIssue>& i) {
    return i ? std::optional(i->category) : std::nullopt;
  };
  // Compares categories only, so a change in another field of the same issue logs nothing. A
  // switch from one category to another logs a hidden line, then a shown line.
  if (categoryOf(before) == categoryOf(after)) return;
  auto logger = ref().read(logging::deviceRuntimeLoggerProvider);
  if (before) logger.info(kLogTag, "issue banner hidden: " + std::string(playbackIssueWireText(before->category)));
  if (after) logger.info(kLogTag, std::string("issue banner ") + verb + ": " + std::string(playbackIssueWireText(after->category)));
}

// Leaves the evidence alone and does not evaluate again: the last inputs are projected with the
// new rules, which also re-arms the timer for what is now the next deadline. The log gets a
// dismissed line instead of a hidden one.
void PlaybackIssueDisplayController::dismiss(PlaybackIssueCategory category) {
  const auto now = ref().read(playbackHealthClockProvider)();
  rules_ = rules_.dismiss(category, now);
  ref().read(logging::deviceRuntimeLoggerProvider)
      .info(kLogTag, "issue banner dismissed: " + std::string(playbackIssueWireText(category)));
  setState(project(effective(inputs_), now));
}

// Feeds the last inputs to the emptied rules, so a problem that persists is confirmed from now on:
// one that needs 12 s can show 12 s after the reset at the earliest. An error still present in
// those inputs is retained again by advance.
void PlaybackIssueDisplayController::reset() {
  const auto now = ref().read(playbackHealthClockProvider)();
  rules_ = rules_.clearEvidence(now);
  retainedError_ = nullptr;
  setState(advance(inputs_));
}

}  // namespace yosk::playback_health
