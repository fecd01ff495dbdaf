/*
 * Computes what the player screens show and allow from a state snapshot, with no window and no
 * stored state except the slider's drag. One duration rule feeds the progress bar, the time text
 * and the seek target, so they agree on when the length is unknown. The seek and queue functions
 * return the target to act on, or nothing when the state forbids it, which lets a caller use the
 * same check for enabling and for acting.
 */
#include "features/player/presentation/screens/player_screen_presentation.h"

#include <algorithm>
#include <cmath>

#include "core/i18n/formatting.h"

namespace yosk::player {
namespace {

using std::chrono::microseconds;

// The state's duration, else the track's own when it is known.
std::optional<microseconds> knownDuration(const PlayerScreenState& state) {
  // A zero or negative duration counts as unknown and falls through to the track's own.
  if (state.duration && *state.duration > microseconds::zero()) return state.duration;
  if (state.track && state.track->hasKnownDuration()) return state.track->duration;
  return std::nullopt;
}

std::string clock(microseconds d) {
  return i18n::formatClock(std::chrono::duration_cast<std::chrono::milliseconds>(d));
}

int clampPercent(int percent) { return std::clamp(percent, 0, 100); }

}  // namespace

std::string loopModeLabel(VenueLoopMode mode, const i18n::AppLocalizations& texts) {
  switch (mode) {
    case VenueLoopMode::off:
      return texts.text("playerRepeatOff");
    case VenueLoopMode::all:
      return texts.text("playerRepeatAll");
    case VenueLoopMode::one:
      return texts.text("playerRepeatOne");
  }
  // Reached only by a value outside the enumerators, which then reads as repeat all.
  return texts.text("playerRepeatAll");
}

NowPlayingPresentation presentNowPlaying(const PlayerScreenState& state, const i18n::AppLocalizations& texts) {
  NowPlayingPresentation p;
  const auto& track = state.track;
  p.hasTrack = track.has_value();
  p.title = track ? track->title : texts.text("playerNothingPlaying");
  if (track) {
    p.artist = track->artist;
    p.playlistName = track->playlistName;
    p.cover = track->cover;
    p.artworkUrl = track->artworkUrl.value_or("");
  }
  p.playing = state.intent == PlaybackIntent::playing;
  p.playPauseLabel = texts.text(p.playing ? "playerPause" : "playerPlay");
  // Loading while paused is not busy, since nobody is waiting for sound.
  p.busy = p.playing && (state.processing == PlaybackProcessingState::loading ||
                         state.processing == PlaybackProcessingState::buffering);
  const bool controllable = state.settled && p.hasTrack;
  p.canTogglePlay = controllable;
  p.canPrevious = controllable && !state.queue.empty();
  // With three tracks, index 2 is last because 2 + 1 >= 3. Without a current index this is false,
  // so a missing index does not block next.
  const bool atLast = state.currentIndex && *state.currentIndex + 1 >= state.queue.size();
  // Only loop off stops at the end of the queue; the other modes keep next enabled on the last
  // track.
  p.canNext = controllable && !state.queue.empty() && !(state.loopMode == VenueLoopMode::off && atLast);
  p.canChangeModes = state.settled;

  const auto duration = knownDuration(state);
  if (duration) {
    // The clamp matters when the position runs past the duration: 300 s of 244 s shows a full bar,
    // while the position text still reads 5:00.
    p.progress = std::clamp(static_cast<double>(state.position.count()) / static_cast<double>(duration->count()), 0.0,
                            1.0);
  }
  // Probes the real seek rule with fraction 0, so the bar is enabled exactly when a seek would
  // have a target.
  p.canSeek = seekTarget(state, 0).has_value();
  p.positionText = clock(p.hasTrack ? state.position : microseconds::zero());
  p.durationText = duration ? clock(*duration) : "--:--";

  p.loopMode = state.loopMode;
  p.loopLabel = loopModeLabel(state.loopMode, texts);
  p.shuffle = state.shuffle;
  p.equalizerActive = p.hasTrack && state.audible;
  return p;
}

std::optional<std::chrono::microseconds> seekTarget(const PlayerScreenState& state, double fraction) {
  if (!state.settled || !state.track || state.track->live) return std::nullopt;
  const auto duration = knownDuration(state);
  // NaN has to be refused before the clamp, which would let it through to llround, where the
  // result is unspecified.
  if (!duration || !std::isfinite(fraction)) return std::nullopt;
  const double f = std::clamp(fraction, 0.0, 1.0);
  // Half of 245 s gives 122,500,000 microseconds.
  return microseconds(static_cast<microseconds::rep>(std::llround(f * static_cast<double>(duration->count()))));
}

std::vector<QueueRow> presentQueue(const PlayerScreenState& state) {
  std::vector<QueueRow> rows;
  rows.reserve(state.queue.size());
  for (std::size_t i = 0; i < state.queue.size(); ++i) {
    const auto& t = state.queue[i];
    // An empty currentIndex equals no i, so no row is marked.
    const bool current = state.currentIndex == i;
    rows.push_back({t.id, t.title, t.artist, t.cover, t.artworkUrl.value_or(""), current, current && state.audible});
  }
  return rows;
}

std::optional<std::size_t> queueJumpTarget(const PlayerScreenState& state, std::size_t index) {
  if (!state.settled || index >= state.queue.size() || state.currentIndex == index) return std::nullopt;
  return index;
}

int volumePercent(const PlayerVolume& volume) {
  // Rounds rather than truncates: a level of 0.705 is 70.5 and becomes 71.
  return clampPercent(static_cast<int>(std::lround(volume.level * 100.0)));
}

int VolumeSlider::shownPercent(const PlayerVolume& volume) const {
  // A running drag wins even over mute, so the handle follows the pointer.
  if (dragged_) return *dragged_;
  return volume.muted ? 0 : volumePercent(volume);
}

std::optional<int> VolumeSlider::move(int percent) {
  // Clamped before the comparison, so dragging on from 130 to 140 is 100 both times and the second
  // move sends nothing.
  percent = clampPercent(percent);
  if (dragged_ == percent) return std::nullopt;
  dragged_ = percent;
  return percent;
}

int VolumeSlider::release(int percent) {
  // Forgetting the drag makes the slider follow the stored volume again, and lets the next drag
  // send its first level even if it equals the last one.
  dragged_.reset();
  return clampPercent(percent);
}

std::string muteLabel(const PlayerVolume& volume, const i18n::AppLocalizations& texts) {
  return texts.text(volume.muted ? "playerUnmute" : "playerMute");
}

bool outputDialogOpen(platform::AudioOutputStatus status) { return status == platform::AudioOutputStatus::unavailable; }

std::string outputPickerUnavailableMessage(const i18n::AppLocalizations& texts) {
  return texts.text("audioOutputPickerUnavailable");
}

}  // namespace yosk::player
