// What the player screens show and allow, decided without a window.
#include "features/player/presentation/screens/player_screen_presentation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "features/player/presentation/screens/testing/player_screen_states.h"

namespace yosk::player {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;
using platform::AudioOutputStatus;

const i18n::AppLocalizations& en() { return i18n::lookupAppLocalizations({"en"}); }
const i18n::AppLocalizations& vi() { return i18n::lookupAppLocalizations({"vi"}); }

// An edit to the base state and the transport it must lead to. The flags are positional, so the
// order of the bools matters when adding a case.
struct TransportCase {
  const char* name;
  std::function<void(PlayerScreenState&)> change;
  bool canTogglePlay, canPrevious, canNext, canSeek, busy;
  const char* playPause;
};

// Covers the rules for the transport buttons one change at a time, starting from a settled state
// that plays the middle track of three with loop all.
TEST(PlayerScreenPresentation, TransportFollowsTheState) {
  const std::vector<TransportCase> cases = {
      {"playing", [](auto&) {}, true, true, true, true, false, "Pause"},
      {"paused", [](auto& s) { s.intent = PlaybackIntent::paused; }, true, true, true, true, false, "Play"},
      {"loading what is meant to play", [](auto& s) { s.processing = PlaybackProcessingState::loading; }, true, true,
       true, true, true, "Pause"},
      {"buffering", [](auto& s) { s.processing = PlaybackProcessingState::buffering; }, true, true, true, true, true,
       "Pause"},
      {"loading while paused",
       [](auto& s) {
         // Same processing state as the loading case above; the paused intent alone turns busy off
         // and the label to "Play".
         s.intent = PlaybackIntent::paused;
         s.processing = PlaybackProcessingState::loading;
       },
       true, true, true, true, false, "Play"},
      {"not settled", [](auto& s) { s.settled = false; }, false, false, false, false, false, "Pause"},
      {"no track",
       [](auto& s) {
         // The queue stays filled, so it is the missing track that disables previous and next
         // here.
         s.track.reset();
         s.currentIndex.reset();
         s.intent = PlaybackIntent::paused;
       },
       false, false, false, false, false, "Play"},
      {"last track, loop off",
       [](auto& s) {
         // Index 2 is the last of three, and with loop off there is nothing to go on to. Previous
         // stays enabled.
         s.currentIndex = 2;
         s.track = s.queue[2];
         s.loopMode = VenueLoopMode::off;
       },
       true, true, false, true, false, "Pause"},
      {"last track, loop all wraps",
       [](auto& s) {
         // The loop mode is left at the base state's loop all, so next may wrap to the start.
         s.currentIndex = 2;
         s.track = s.queue[2];
       },
       true, true, true, true, false, "Pause"},
      {"last track, loop one",
       [](auto& s) {
         // Repeating one track doesn't lock the listener in: next stays enabled even at the end.
         s.currentIndex = 2;
         s.track = s.queue[2];
         s.loopMode = VenueLoopMode::one;
       },
       true, true, true, true, false, "Pause"},
      {"first track, loop off restarts it",
       [](auto& s) {
         // Previous doesn't depend on the index, so it is enabled on the first track too.
         s.currentIndex = 0;
         s.track = s.queue[0];
         s.loopMode = VenueLoopMode::off;
       },
       true, true, true, true, false, "Pause"},
      {"live track", [](auto& s) { s.track->live = true; }, true, true, true, false, false, "Pause"},
      {"duration unknown",
       [](auto& s) {
         // Both durations have to go, or the track's own would stand in for the missing one and
         // seeking would stay enabled.
         s.duration.reset();
         s.track->duration = 0s;
       },
       true, true, true, false, false, "Pause"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh state for each case, because change edits it in place.
    auto state = testing::playingScreenState();
    c.change(state);
    const auto p = presentNowPlaying(state, en());
    EXPECT_EQ(p.canTogglePlay, c.canTogglePlay);
    EXPECT_EQ(p.canPrevious, c.canPrevious);
    EXPECT_EQ(p.canNext, c.canNext);
    EXPECT_EQ(p.canSeek, c.canSeek);
    EXPECT_EQ(p.busy, c.busy);
    EXPECT_EQ(p.playPauseLabel, c.playPause);
    // Ties the flag to the function behind it: if the bar is enabled, a seek to the middle must
    // have a target, and if not, none.
    EXPECT_EQ(seekTarget(state, 0.5).has_value(), c.canSeek);
  }
}

// Checks the track's own texts, which are shown as they are, next to the labels that come from the
// chosen language.
TEST(PlayerScreenPresentation, NowPlayingTextsInBothLanguages) {
  auto state = testing::playingScreenState();
  const auto p = presentNowPlaying(state, vi());
  EXPECT_EQ(p.title, "Cà Phê Sữa Đá");
  EXPECT_EQ(p.artist, "Minh Trí");
  EXPECT_EQ(p.playlistName, "Morning Café");
  EXPECT_EQ(p.playPauseLabel, "Tạm dừng");
  EXPECT_EQ(p.loopLabel, "Lặp lại tất cả");
  // Without a track the title falls back to a translated text, while the artist is left empty.
  state.track.reset();
  EXPECT_EQ(presentNowPlaying(state, en()).title, "Nothing is playing");
  EXPECT_EQ(presentNowPlaying(state, vi()).title, "Chưa có bài nào đang phát");
  EXPECT_EQ(presentNowPlaying(state, en()).artist, "");
}

// The mode is also passed through unchanged, since the presentation carries both the value and its
// label.
TEST(PlayerScreenPresentation, LoopLabelPerMode) {
  struct Case {
    VenueLoopMode mode;
    const char* en;
    const char* vi;
  };
  for (const auto& c : std::vector<Case>{{VenueLoopMode::off, "Repeat off", "Không lặp lại"},
                                         {VenueLoopMode::all, "Repeat all", "Lặp lại tất cả"},
                                         {VenueLoopMode::one, "Repeat one", "Lặp lại một bài"}}) {
    auto state = testing::playingScreenState();
    state.loopMode = c.mode;
    EXPECT_EQ(presentNowPlaying(state, en()).loopLabel, c.en);
    EXPECT_EQ(presentNowPlaying(state, vi()).loopLabel, c.vi);
    EXPECT_EQ(presentNowPlaying(state, en()).loopMode, c.mode);
  }
}

// Each case sets the position and both durations, which shows which duration wins as well as how
// the times are written.
TEST(PlayerScreenPresentation, ProgressAndTimes) {
  // An empty stateDuration means the engine reports none, and a trackDuration of zero means the
  // track's length is unknown.
  struct Case {
    const char* name;
    std::chrono::microseconds position;
    std::optional<std::chrono::microseconds> stateDuration;
    std::chrono::microseconds trackDuration;
    double progress;
    const char* positionText;
    const char* durationText;
  };
  // A quarter is 61 / 244. With durations of 60 s and 244 s the engine's is used, so 30 s is half.
  // Past an hour the minutes keep counting, so 75 min 3 s reads "75:03" and not an hour field.
  const std::vector<Case> cases = {
      {"a quarter", 61s, 244s, 244s, 0.25, "1:01", "4:04"},
      {"the engine's duration wins", 30s, 60s, 244s, 0.5, "0:30", "1:00"},
      {"the track's duration while the engine has none", 61s, std::nullopt, 244s, 0.25, "1:01", "4:04"},
      {"no duration at all", 61s, std::nullopt, 0s, 0.0, "1:01", "--:--"},
      {"past the end", 300s, 244s, 244s, 1.0, "5:00", "4:04"},
      {"over an hour", 75min + 3s, 90min, 90min, 75.05 / 90, "75:03", "90:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = testing::playingScreenState();
    state.position = c.position;
    state.duration = c.stateDuration;
    state.track->duration = c.trackDuration;
    const auto p = presentNowPlaying(state, en());
    // Compared with a tolerance because values such as 75.05 / 90 have no exact binary form.
    EXPECT_NEAR(p.progress, c.progress, 1e-9);
    EXPECT_EQ(p.positionText, c.positionText);
    EXPECT_EQ(p.durationText, c.durationText);
  }
}

// Fractions outside 0..1 are pulled to the nearest end instead of being refused, while NaN has no
// nearest end and gives no target.
TEST(PlayerScreenPresentation, SeekTargetsAFractionOfTheDuration) {
  auto state = testing::playingScreenState();  // 245 s
  EXPECT_EQ(seekTarget(state, 0.0), 0us);
  EXPECT_EQ(seekTarget(state, 0.5), 122500ms);
  EXPECT_EQ(seekTarget(state, 1.4), 245s);
  EXPECT_EQ(seekTarget(state, -0.2), 0us);
  EXPECT_EQ(seekTarget(state, std::nan("")), std::nullopt);
  // The duration is still known here, so the live flag alone is what forbids the seek.
  state.track->live = true;
  EXPECT_EQ(seekTarget(state, 0.5), std::nullopt);
}

// The equaliser follows audible, not the intent: a track that is meant to play but is not heard
// yet keeps it still.
TEST(PlayerScreenPresentation, TheEqualizerMovesOnlyWhileTheTrackIsHeard) {
  struct Case {
    const char* name;
    bool audible;
    PlaybackIntent intent;
    bool active;
  };
  for (const auto& c : std::vector<Case>{{"audible", true, PlaybackIntent::playing, true},
                                         {"meant to play, not heard yet", false, PlaybackIntent::playing, false},
                                         {"paused", false, PlaybackIntent::paused, false}}) {
    SCOPED_TRACE(c.name);
    auto state = testing::playingScreenState();
    state.audible = c.audible;
    state.intent = c.intent;
    EXPECT_EQ(presentNowPlaying(state, en()).equalizerActive, c.active);
    const auto rows = presentQueue(state);
    // Row 1 is the current one in the base state, and the other rows must stay still even while
    // sound is heard.
    EXPECT_EQ(rows[1].equalizerActive, c.active);
    EXPECT_FALSE(rows[0].equalizerActive || rows[2].equalizerActive);
  }
}

// Rows come out in the queue's given order and the mark follows the index, so a shuffled queue
// needs no special handling.
TEST(PlayerScreenPresentation, TheQueueMarksTheCurrentTrackInEffectiveOrder) {
  auto state = testing::playingScreenState();
  // Swapping the ends leaves t2 at index 1, so the current index stays right without being
  // changed.
  std::swap(state.queue[0], state.queue[2]);  // shuffled: t3, t2, t1
  const auto rows = presentQueue(state);
  std::vector<std::string> ids;
  std::vector<bool> current;
  for (const auto& r : rows) {
    ids.push_back(r.trackId);
    current.push_back(r.current);
  }
  EXPECT_THAT(ids, ElementsAre("t3", "t2", "t1"));
  EXPECT_THAT(current, ElementsAre(false, true, false));
  EXPECT_EQ(rows[0].title, "Evening Tide");
  EXPECT_EQ(rows[0].cover, widgets::CoverGradient::night);

  // The track is still set, which shows that the mark depends on the index alone.
  state.currentIndex.reset();
  for (const auto& r : presentQueue(state)) EXPECT_FALSE(r.current);
}

// The target is the tapped index itself, or nothing for the current row, a row past the end or an
// unsettled state.
TEST(PlayerScreenPresentation, AQueueTapJumpsToAnotherTrack) {
  auto state = testing::playingScreenState();
  EXPECT_EQ(queueJumpTarget(state, 0), 0u);
  EXPECT_EQ(queueJumpTarget(state, 2), 2u);
  EXPECT_EQ(queueJumpTarget(state, 1), std::nullopt);  // already playing
  // Three rows end at index 2, so 3 is the first index out of range.
  EXPECT_EQ(queueJumpTarget(state, 3), std::nullopt);
  state.settled = false;
  EXPECT_EQ(queueJumpTarget(state, 0), std::nullopt);
}

// Follows one slider through a drag and its release. The stored volume never changes in the test,
// so any other level shown must come from the drag.
TEST(PlayerScreenPresentation, VolumeSliderDragsLiveAndCommitsOnRelease) {
  VolumeSlider slider;
  const PlayerVolume volume{0.705, false};
  EXPECT_EQ(slider.shownPercent(volume), 71);  // halves away from zero
  // Muted shows 0 although the level is still 0.7.
  EXPECT_EQ(slider.shownPercent({0.7, true}), 0);
  EXPECT_EQ(muteLabel(volume, en()), "Mute");
  EXPECT_EQ(muteLabel({0.7, true}, vi()), "Bật tiếng");

  EXPECT_EQ(slider.move(50), 50);
  EXPECT_TRUE(slider.dragging());
  EXPECT_EQ(slider.move(50), std::nullopt);    // the same level again sends nothing
  EXPECT_EQ(slider.shownPercent(volume), 50);  // the drag, not the stored level
  // Above the range it is held at 100, which differs from the 50 sent before and so is sent.
  EXPECT_EQ(slider.move(130), 100);
  EXPECT_EQ(slider.move(-4), 0);
  EXPECT_EQ(slider.release(12), 12);
  EXPECT_FALSE(slider.dragging());
  // The released 12 is only returned, not kept: the slider shows the stored 0.705 again until the
  // caller changes the volume.
  EXPECT_EQ(slider.shownPercent(volume), 71);
  // A release with no drag running is allowed and still clamped.
  EXPECT_EQ(slider.release(140), 100);
}

TEST(PlayerScreenPresentation, TheOutputDialogIsOpenOnlyWithoutAnyOutput) {
  EXPECT_TRUE(outputDialogOpen(AudioOutputStatus::unavailable));
  // An unknown or unsupported status must not open the dialog, as neither says that the output is
  // missing.
  for (const auto status : {AudioOutputStatus::available, AudioOutputStatus::unknown, AudioOutputStatus::unsupported}) {
    EXPECT_FALSE(outputDialogOpen(status));
  }
  EXPECT_EQ(outputPickerUnavailableMessage(en()), "Audio output picker is not available on this device.");
  EXPECT_EQ(outputPickerUnavailableMessage(vi()), "Thiết bị này không có trình chọn đầu ra âm thanh.");
}

}  // namespace
}  // namespace yosk::player
