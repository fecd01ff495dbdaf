/*
 * Turns one remote command into calls on the player, the schedule, the stations, diagnostics or
 * the live log. Commands of schedule origin also go through ScheduledSlotFollowUps: a channel
 * command arms it with the slot's outcome, and the volume and play commands that follow consume
 * it. For this the schedule commands must be applied one after the other, which is what
 * OrderedCommandQueue is for. Ports that may be none are checked before use, while `nowPlaying`
 * has to be set.
 */
#include "features/gateway/application/device_command_dispatch.h"

#include <algorithm>
#include <set>

#include "features/player/application/now_playing_notifier.h"
#include "features/player/application/volume_controller.h"

namespace yosk::gateway {

namespace v1 = music::v1;

async::Future<void> OrderedCommandQueue::run(std::function<async::Future<void>()> task) {
  auto next = tail_.run(std::move(task));
  // The queue's own tail never carries the error on; whoever awaits `next` sees it.
  return next;
}

void ScheduledSlotFollowUps::clear() {
  lastOutcome_.reset();
  volumeArmed_ = false;
}

// Replaces whatever an earlier slot left. After arm(skipped) the next schedule volume is ignored
// and the next schedule play is dropped; after arm(unknownSlot) both act as if there had been no
// slot.
void ScheduledSlotFollowUps::arm(ScheduledSlotOutcome outcome) {
  lastOutcome_ = outcome == ScheduledSlotOutcome::unknownSlot ? std::nullopt : std::optional(outcome);
  volumeArmed_ = lastOutcome_.has_value();
}

// Works once per arm(): the first call returns true, a second one false, so a later volume command
// is applied again.
bool ScheduledSlotFollowUps::takeVolume() {
  const bool armed = volumeArmed_;
  volumeArmed_ = false;
  return armed;
}

ScheduledPlayDisposition ScheduledSlotFollowUps::takePlay() {
  // Copied first, because clear() resets it. The clear also disarms the volume, so a schedule
  // volume that comes after the play is applied.
  const auto outcome = lastOutcome_;
  clear();
  if (!outcome) return ScheduledPlayDisposition::resume;
  switch (*outcome) {
    case ScheduledSlotOutcome::applied:
      return ScheduledPlayDisposition::ensurePlaying;
    case ScheduledSlotOutcome::skipped:
      return ScheduledPlayDisposition::drop;
    // arm() stores none for this outcome, so the case only completes the switch.
    case ScheduledSlotOutcome::unknownSlot:
      break;
  }
  return ScheduledPlayDisposition::resume;
}

// All or nothing: a mask of "loop" with LOOP_MODE_ONE gives loopMode one and leaves shuffle empty,
// while "loop" twice, or "loop" next to an unknown path, gives none.
std::optional<PlayModeUpdate> decodePlayModeUpdate(const v1::DeviceCommand& command) {
  if (!command.has_play_mode() || !command.has_play_mode_update_mask()) return std::nullopt;
  const auto& paths = command.play_mode_update_mask().paths();
  if (paths.empty()) return std::nullopt;
  std::set<std::string> seen;
  for (const auto& path : paths) {
    if (path != "loop" && path != "shuffle") return std::nullopt;
    if (!seen.insert(path).second) return std::nullopt;
  }
  PlayModeUpdate update;
  // Only fields named in the mask are read. An unset protobuf field reads as its default, which
  // would otherwise look like a request to turn shuffle off.
  if (seen.count("loop")) {
    switch (command.play_mode().loop()) {
      case v1::LOOP_MODE_OFF:
        update.loopMode = player::VenueLoopMode::off;
        break;
      case v1::LOOP_MODE_ALL:
        update.loopMode = player::VenueLoopMode::all;
        break;
      case v1::LOOP_MODE_ONE:
        update.loopMode = player::VenueLoopMode::one;
        break;
      default:
        // Any other loop value rejects the whole update, a valid shuffle included.
        return std::nullopt;
    }
  }
  if (seen.count("shuffle")) update.shuffle = command.play_mode().shuffle();
  return update;
}

std::string commandTypeName(v1::CommandType type) {
  std::string name = v1::CommandType_Name(type);
  // Protobuf has no name for a number outside its enum, so the number itself is logged.
  if (name.empty()) return std::to_string(static_cast<int>(type));
  constexpr std::string_view prefix = "COMMAND_TYPE_";
  // Searching from the end with position 0 can only match at the start: COMMAND_TYPE_SKIP becomes
  // SKIP.
  if (name.rfind(prefix, 0) == 0) name.erase(0, prefix.size());
  return name;
}

namespace {

void notAvailable(const DeviceCommandTargets& targets, v1::CommandType type, const std::string& feature) {
  targets.logger.info(kDispatchLogTag, "remote " + commandTypeName(type) + " ignored: " + feature +
                                           " not available on this Device");
}

}  // namespace

// The parameters are taken by value because the coroutine still uses them after its waits, when
// the caller's own may be gone.
async::Future<void> applyDeviceCommand(v1::DeviceCommand command, DeviceCommandTargets targets,
                                       std::shared_ptr<ScheduledSlotFollowUps> followUps) {
  const bool schedule = command.origin() == v1::COMMAND_ORIGIN_SCHEDULE;
  // While this holds, schedule commands of every type are dropped. The memory goes too, so that a
  // later play is not judged by an older slot.
  if (schedule && targets.schedule && targets.schedule->holdsBoundaryApplication()) {
    followUps->clear();
    co_return;
  }
  auto& nowPlaying = *targets.nowPlaying;
  switch (command.type()) {
    case v1::COMMAND_TYPE_PLAY: {
      // Only a schedule play consumes the memory. A play of another origin resumes and leaves the
      // armed slot as it is.
      const auto disposition = schedule ? followUps->takePlay() : ScheduledPlayDisposition::resume;
      if (disposition == ScheduledPlayDisposition::resume) nowPlaying.resume();
      if (disposition == ScheduledPlayDisposition::ensurePlaying) nowPlaying.ensurePlaying();
      break;
    }
    case v1::COMMAND_TYPE_PAUSE:
      // A schedule pause ends the slot's follow-ups: the next schedule play is a plain resume and
      // the next schedule volume is applied.
      if (schedule) followUps->clear();
      nowPlaying.pause();
      break;
    case v1::COMMAND_TYPE_SKIP:
      nowPlaying.next();
      break;
    case v1::COMMAND_TYPE_SET_CHANNEL: {
      auto outcome = ScheduledSlotOutcome::unknownSlot;
      if (schedule) {
        // Forgotten before the wait, so that a failing applySlotByKey leaves no older outcome
        // behind.
        followUps->clear();
        // Without a schedule in this player no slot is known.
        if (!command.schedule_slot_key().empty() && targets.schedule) {
          auto applying = targets.schedule->applySlotByKey(command.schedule_slot_key(),
                                                           command.schedule_occurrence_date());
          outcome = co_await applying;
        }
      }
      // Also the path of commands that are not from the schedule, and of a schedule command
      // without a slot key: the channel named in the command is loaded. For a slot that was
      // applied or skipped, the channel id is not used.
      if (outcome == ScheduledSlotOutcome::unknownSlot) {
        auto loading = nowPlaying.applyRemoteChannel(command.channel_id());
        co_await loading;
      } else {
        followUps->arm(outcome);
      }
      break;
    }
    case v1::COMMAND_TYPE_SET_VOLUME:
      if (schedule) {
        // For a slot just applied or skipped, a first volume of 40 is ignored here; a second one
        // of 30 finds the flag disarmed and is set.
        if (followUps->takeVolume()) break;
        auto setting = targets.volume->setLevelKeepingMute(command.volume());
        co_await setting;
      } else {
        nowPlaying.setVolume(command.volume());
      }
      break;
    case v1::COMMAND_TYPE_TAKEOVER:
      nowPlaying.pause();
      if (targets.showTakeover) targets.showTakeover(command.reason());
      break;
    case v1::COMMAND_TYPE_SET_MODE: {
      const auto update = decodePlayModeUpdate(command);
      // An update that does not decode changes nothing and still completes without an error.
      if (!update) break;
      // Loop mode is finished before shuffle is started. If setting it fails, the error leaves the
      // coroutine and shuffle is not touched.
      if (update->loopMode) {
        auto looping = nowPlaying.setLoopMode(*update->loopMode);
        co_await looping;
      }
      if (update->shuffle) {
        auto shuffling = nowPlaying.setShuffle(*update->shuffle);
        co_await shuffling;
      }
      break;
    }
    case v1::COMMAND_TYPE_SCHEDULE_UPDATED:
      if (!targets.schedule) {
        notAvailable(targets, command.type(), "schedules are");
        break;
      }
      {
        // Not awaited: the refresh coalesces and reports its own failure.
        auto refreshing = targets.schedule->refreshOwnSchedule();
        // Copied into the callback, which can run after this coroutine and its `targets` are gone.
        auto logger = targets.logger;
        refreshing.catchError([logger](std::exception_ptr error) {
          logger.warn(kDispatchLogTag, "own schedule refresh failed", logging::LoggedError(error));
        });
      }
      break;
    case v1::COMMAND_TYPE_REQUEST_DIAGNOSTICS:
      if (!targets.diagnostics) {
        notAvailable(targets, command.type(), "diagnostics are");
        break;
      }
      {
        auto requesting = targets.diagnostics->handleRemoteRequest();
        co_await requesting;
      }
      break;
    case v1::COMMAND_TYPE_SET_LIVE_LOG:
      if (!targets.applyLiveLog) {
        notAvailable(targets, command.type(), "the live log is");
        break;
      }
      targets.applyLiveLog(command.live_log_seconds());
      break;
    case v1::COMMAND_TYPE_STATION_UPDATED:
      if (!targets.stations) {
        notAvailable(targets, command.type(), "stations are");
        break;
      }
      targets.stations->onStationUpdated(command.station_id(), command.station_version());
      break;
    case v1::COMMAND_TYPE_SET_STATION:
      if (!targets.stations) {
        notAvailable(targets, command.type(), "stations are");
        break;
      }
      {
        auto playing = targets.stations->play(command.station_id());
        co_await playing;
      }
      break;
    // A type not in the table completes successfully, without a log line.
    default:
      break;
  }
}

}  // namespace yosk::gateway
