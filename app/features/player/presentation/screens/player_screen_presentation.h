#pragma once
// What the player screens show and allow for a PlayerScreenState: texts,
// enablement, the seek bar, the queue rows, the volume slider and the
// audio-output dialog. Plain C++; the view models only convert.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/i18n/app_localizations.h"
#include "features/player/presentation/screens/player_screen_state.h"

namespace yosk::player {

struct NowPlayingPresentation {
  bool hasTrack = false;
  // The track's title, or "Nothing is playing".
  std::string title;
  std::string artist;
  std::string playlistName;
  widgets::CoverGradient cover = widgets::CoverGradient::cafe;
  std::string artworkUrl;
  // The intent is playing: the button offers "Pause".
  bool playing = false;
  std::string playPauseLabel;
  // Playing is meant but the track is still loading or buffering.
  bool busy = false;
  bool canTogglePlay = false;
  bool canNext = false;
  bool canPrevious = false;
  bool canChangeModes = false;
  // 0..1; 0 while the duration is unknown.
  double progress = 0;
  bool canSeek = false;
  std::string positionText;
  std::string durationText;
  VenueLoopMode loopMode = VenueLoopMode::all;
  std::string loopLabel;
  bool shuffle = false;
  // The equaliser moves while the track is heard.
  bool equalizerActive = false;

  bool operator==(const NowPlayingPresentation&) const = default;
};

NowPlayingPresentation presentNowPlaying(const PlayerScreenState& state, const i18n::AppLocalizations& texts);

// "Repeat off", "Repeat all", "Repeat one".
std::string loopModeLabel(VenueLoopMode mode, const i18n::AppLocalizations& texts);

// Where a seek to `fraction` (0..1) of the track goes; none when the track
// cannot be sought (none, live, unknown duration, not settled).
std::optional<std::chrono::microseconds> seekTarget(const PlayerScreenState& state, double fraction);

struct QueueRow {
  std::string trackId;
  std::string title;
  std::string artist;
  widgets::CoverGradient cover = widgets::CoverGradient::cafe;
  std::string artworkUrl;
  bool current = false;
  bool equalizerActive = false;
  bool operator==(const QueueRow&) const = default;
};

std::vector<QueueRow> presentQueue(const PlayerScreenState& state);

// The index a tap on a queue row selects; none for the current row, a row
// out of range, or a state that is not settled.
std::optional<std::size_t> queueJumpTarget(const PlayerScreenState& state, std::size_t index);

// The level as a whole percent, halves away from zero.
int volumePercent(const PlayerVolume& volume);

// The volume slider: while it is dragged it shows the drag and sends each
// new level live; the release commits the level where it stopped.
class VolumeSlider {
 public:
  // The drag while one runs; otherwise the level, 0 while muted.
  int shownPercent(const PlayerVolume& volume) const;
  bool dragging() const { return dragged_.has_value(); }
  // The level to set live, or none when it is the one already sent.
  std::optional<int> move(int percent);
  // The level to commit; the drag ends.
  int release(int percent);

 private:
  std::optional<int> dragged_;
};

std::string muteLabel(const PlayerVolume& volume, const i18n::AppLocalizations& texts);

// The audio-output dialog is open exactly while no output device exists;
// any other status closes it.
bool outputDialogOpen(platform::AudioOutputStatus status);

// Shown when the sound settings could not be opened.
std::string outputPickerUnavailableMessage(const i18n::AppLocalizations& texts);

}  // namespace yosk::player
