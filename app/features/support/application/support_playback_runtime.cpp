/*
 * Builds a snapshot of what a player is doing for a support session, and carries out the steps
 * that put that playback back. State is read through the bindings at the moment of the call.
 * Channel, mode, volume and play or pause steps end in send(), which raises a command the player
 * did not apply; stations and mute go through their own bindings. restoreScheduleChannel() works
 * on the schedule view already loaded, as refreshSchedule() leaves it, and checks the slot again.
 */
#include "features/support/application/support_playback_runtime.h"

#include <algorithm>
#include <cmath>

#include "core/async/attempt.h"

#include "core/utils/errors.h"

namespace yosk::support {

// player and clock are used without a null check and must be set. The std::function members may be
// empty: readers then use a default or none, and setMuted() completes without doing anything.
SupportPlaybackRuntime::SupportPlaybackRuntime(SupportPlaybackRuntimeBindings bindings) : b_(std::move(bindings)) {}

Instant SupportPlaybackRuntime::serviceTime() const {
  auto now = b_.clock->serverNow();
  if (!now) throw StateError("support server time is unavailable");
  return *now;
}

SupportPlaybackSnapshot SupportPlaybackRuntime::snapshot(const std::string& supportSessionId,
                                                         const std::string& clientInstanceId) const {
  const auto pairing = b_.pairingId ? b_.pairingId() : std::string();
  if (pairing.empty() || clientInstanceId.empty()) {
    throw ArgumentError("clientInstanceId", "a snapshot needs a paired player and a client instance id");
  }
  // One instant serves as both the capture time and the time of the slot lookup, so the two cannot
  // fall on different sides of a slot boundary.
  const Instant t = serviceTime();
  SupportPlaybackCaptureInput in;
  in.pairingId = pairing;
  in.supportSessionId = supportSessionId;
  in.clientInstanceId = clientInstanceId;
  in.capturedAt = t;

  if (auto schedule = b_.schedule ? b_.schedule() : nullptr) {
    if (auto view = schedule->current()) {
      try {
        const auto occupancy = schedule->desiredAt(t);
        in.schedule = SupportScheduleProjection{pairing, view->version, view->timezone, occupancy.entryKey,
                                                view->enabled};
      } catch (...) {
        in.schedule.reset();  // a zone the database lacks: no projection
      }
    }
  }

  const auto stations = b_.stations ? b_.stations() : nullptr;
  const auto station = stations ? stations->state() : gateway::StationPlaybackState{};
  const auto attribution = b_.attribution ? b_.attribution() : player::PlaybackSourceAttribution{};
  const auto channel = b_.player->currentChannelId();
  // A station outranks a channel, but counts only with a non-empty id and no stop reason. A
  // stopped one falls through to the channel test, and its id is not recorded.
  if (station.stationId && !station.stationId->empty() && !station.stopReason) {
    in.source = SupportPlaybackSource::station;
    in.stationId = station.stationId;
    in.stationVersion = station.stationVersion;
    in.stationBlockId = station.blockId;
  } else if (!channel.empty() && attribution.channelId == channel) {
    in.source = attribution.kind == player::PlaybackSourceKind::scheduleChannel ? SupportPlaybackSource::schedule
                : attribution.kind == player::PlaybackSourceKind::manualChannel ? SupportPlaybackSource::channel
                                                                                : SupportPlaybackSource::none;
  }
  if (in.source == SupportPlaybackSource::schedule || in.source == SupportPlaybackSource::channel) {
    in.channelId = channel;
  }
  const auto nowPlaying = b_.settledNowPlaying ? b_.settledNowPlaying() : std::nullopt;
  if (nowPlaying && nowPlaying->track) in.currentTrackId = nowPlaying->track->id;

  // The level and the mute flag apart, so that a muted venue gets its level back.
  const auto volume = b_.volume ? b_.volume() : player::PlayerVolume{};
  // Rounding matters: a level of 0.29 times 100 is 28.999999999999996 in floating point, which a
  // plain cast would store as 28 and round() makes 29.
  in.volumePercent = std::clamp(static_cast<int>(std::round(volume.level * 100.0)), 0, 100);
  in.muted = volume.muted;
  const auto options = b_.options ? b_.options() : player::PlayerPlaybackOptions{};
  in.loopMode = options.loopMode;
  in.shuffleEnabled = options.shuffleEnabled;
  in.intendedPlaying = in.source != SupportPlaybackSource::none && nowPlaying &&
                       nowPlaying->intent == player::PlaybackIntent::playing;
  return SupportPlaybackSnapshot::capture(std::move(in));
}

async::Future<void> SupportPlaybackRuntime::send(player::SupportPlaybackCommand command) {
  auto applying = b_.player->applySupportPlaybackCommand(std::move(command));
  auto outcome = co_await applying;
  // A rejection arrives as a status, so it is turned into an exception here. Code after a co_await
  // of send() therefore runs only for an applied command.
  if (outcome.status != player::SupportPlaybackApplicationStatus::applied) {
    throw StateError("playback restoration was rejected");
  }
}

async::Future<SupportAuthoritativeScheduleState> SupportPlaybackRuntime::refreshSchedule() {
  auto schedule = b_.schedule ? b_.schedule() : nullptr;
  if (schedule) {
    auto refreshing = schedule->refresh();
    co_await refreshing;
  }
  // Read after the refresh has finished, so the slot is the one in force now. A missing server
  // time throws here even when there is no schedule.
  const Instant t = serviceTime();
  if (!schedule) co_return SupportAuthoritativeScheduleState{};
  const auto view = schedule->current();
  if (!view || !view->enabled || !view->hasEntries) co_return SupportAuthoritativeScheduleState{};
  try {
    const auto occupancy = schedule->desiredAt(t);
    SupportAuthoritativeScheduleState state{true, std::nullopt};
    if (!occupancy.entryKey.empty()) state.channelId = occupancy.channelId;
    co_return state;
  } catch (...) {
    // An evaluation failure becomes the default state, while a failed refresh or a missing server
    // time lies outside the try and reaches the caller.
    co_return SupportAuthoritativeScheduleState{};
  }
}

async::Future<void> SupportPlaybackRuntime::restoreScheduleChannel(const std::string& channelId) {
  auto schedule = b_.schedule ? b_.schedule() : nullptr;
  const auto view = schedule ? schedule->current() : std::nullopt;
  if (!view || !view->enabled) throw StateError("authoritative schedule is unavailable");
  // The slot may have changed since the caller chose the channel. If channel A's slot ends at
  // 12:00 and this runs at 12:00:01, the lookup gives another slot or a gap, and the restore
  // throws before any command is sent.
  const auto occupancy = schedule->desiredAt(serviceTime());
  if (occupancy.entryKey.empty() || occupancy.channelId != channelId) {
    throw StateError("authoritative schedule changed");
  }
  auto sending = send(player::SupportPlaybackSetChannel{channelId});
  co_await sending;
  // The player may have moved to another channel during the await; marking it then would credit
  // the schedule with a channel it did not start.
  if (b_.player->currentChannelId() == channelId) b_.player->markScheduleChannelSource(channelId, occupancy.entryKey);
}

async::Future<void> SupportPlaybackRuntime::restoreChannel(const std::string& channelId) {
  auto sending = send(player::SupportPlaybackSetChannel{channelId});
  co_await sending;
  b_.player->markManualChannelSource();
}

async::Future<void> SupportPlaybackRuntime::restoreStation(const std::string& stationId) {
  auto stations = b_.stations ? b_.stations() : nullptr;
  if (!stations) throw StateError("station restoration was rejected");
  auto playing = async::attempt([&] { return stations->playForSupport(stationId); });
  auto played = co_await playing;
  // failed() is tested first because value() is meaningful only for a completed attempt. An
  // exception and a rejection give the caller the same error.
  if (played.failed() || played.value().status != player::SupportPlaybackApplicationStatus::applied) {
    throw StateError("station restoration was rejected");
  }
}

async::Future<void> SupportPlaybackRuntime::setLoopMode(player::VenueLoopMode mode) {
  return send(player::SupportPlaybackSetMode{mode, std::nullopt});
}

async::Future<void> SupportPlaybackRuntime::setShuffle(bool enabled) {
  return send(player::SupportPlaybackSetMode{std::nullopt, enabled});
}

async::Future<void> SupportPlaybackRuntime::setVolume(int percent) {
  return send(player::SupportPlaybackSetVolume{percent});
}

async::Future<void> SupportPlaybackRuntime::setMuted(bool muted) {
  if (!b_.setMuted) return async::Future<void>::value();
  return b_.setMuted(muted);
}

async::Future<void> SupportPlaybackRuntime::setPlaying(bool playing) {
  if (playing) return send(player::SupportPlaybackPlay{});
  return send(player::SupportPlaybackPause{});
}

async::Future<void> SupportPlaybackRuntime::drain() { return b_.player->supportOperationTail(); }

}  // namespace yosk::support
