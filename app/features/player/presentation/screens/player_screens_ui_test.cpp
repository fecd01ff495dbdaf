// Each player component offscreen over a fake player: its controls reach
// the player, and it follows the player's state.
#include <gmock/gmock.h>

#include <algorithm>

#include "features/player/presentation/screens/testing/player_screens_ui_fixture.h"

namespace yosk::player {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::PlayerScreensUiFixture;
using widgets::testing::waitUntil;
using namespace std::chrono_literals;

// Changes made with source.update() reach the models synchronously, so most results are read on
// the next line. waitUntil() is kept for what may come later: a future's answer, rows being
// created, a dialog opening or closing.
class PlayerScreensUi : public PlayerScreensUiFixture {
 protected:
  // The localisations object is shared by the process and outlives a test, so the language is set
  // again before each one; the labels compared below are English.
  void SetUp() override { widgets::qmlLocalizations().setLocale({"en"}); }
};

// The starting state is playingScreenState(): the second of three tracks, playing and audible,
// with loop all and volume 70.
TEST_F(PlayerScreensUi, MiniPlayerPlaysPausesAndOpensThePlayer) {
  ASSERT_TRUE(show(R"(MiniPlayer { objectName: "subject"; width: 360; player: win.player
                                    openPlayerAction: () => win.opened += 1 })",
                   {400, 100}));
  EXPECT_EQ(item("miniPlayerTitle")->property("text").toString(), QString::fromUtf8("Cà Phê Sữa Đá"));
  EXPECT_TRUE(item("miniPlayerEqualizer")->property("active").toBool());
  // Looked up inside the subject, and kept so that the same button can be checked again after the
  // state changes.
  auto* play = itemIn("subject", "playPauseButton");
  click(play);
  // takeCalls() also empties the record, so a later expectation sees only the calls made since
  // this one.
  EXPECT_THAT(controls.takeCalls(), ElementsAre("togglePlay"));
  click(item("miniPlayerTitle"));
  EXPECT_EQ(windowCount("opened"), 1);

  // Paused and not heard: the equaliser rests; before the state is settled
  // the button does nothing.
  source.update([](auto& s) {
    s.intent = PlaybackIntent::paused;
    s.audible = false;
    s.settled = false;
  });
  EXPECT_FALSE(item("miniPlayerEqualizer")->property("active").toBool());
  EXPECT_FALSE(play->isEnabled());
  click(play);
  // The record was last emptied before the title was clicked, so this also shows that opening the
  // player sends nothing to the controls.
  EXPECT_THAT(controls.takeCalls(), IsEmpty());
}

TEST_F(PlayerScreensUi, PlayerBarSkipsSeeksAndTogglesTheQueue) {
  ASSERT_TRUE(show(R"(PlayerBar { objectName: "subject"; width: parent.width; player: win.player
                                   openPlayerAction: () => win.opened += 1
                                   toggleQueueAction: () => win.queueToggles += 1 })",
                   {1100, 100}));
  click(itemIn("subject", "nextButton"));
  click(itemIn("subject", "previousButton"));
  click(itemIn("subject", "shuffleButton"));
  click(itemIn("subject", "loopButton"));
  // The four clicks are read together, which checks their order as well as their names.
  EXPECT_THAT(controls.takeCalls(), ElementsAre("next", "previous", "toggleShuffle", "cycleLoopMode"));
  EXPECT_EQ(itemIn("subject", "loopButton")->property("label").toString(), "Repeat all");
  // The state holds 75 s and 245 s: 60 + 15 gives 1:15, and 4 * 60 + 5 gives 4:05.
  EXPECT_EQ(itemIn("subject", "positionText")->property("text").toString(), "1:15");
  EXPECT_EQ(itemIn("subject", "durationText")->property("text").toString(), "4:05");
  // The bar keeps its thumb hidden here, while the full page shows it from the start.
  EXPECT_FALSE(itemIn("subject", "seekThumb")->isVisible());

  // A click at the middle of the bar seeks to half the track.
  auto* seek = itemIn("subject", "seekBar");
  QTest::mouseClick(window_.get(), Qt::LeftButton, {},
                    seek->mapToScene(QPointF(seek->width() / 2, seek->height() / 2)).toPoint());
  const auto calls = controls.takeCalls();
  // One click must make one seek, not one for the press and another for the release. The assertion
  // also stops the test before calls[0] is read from an empty list.
  ASSERT_EQ(calls.size(), 1u);
  // The fake records microseconds, so half of 245 s reads close to "seek 122500000". Matching a
  // prefix leaves room for the click point being rounded to a whole pixel.
  EXPECT_THAT(calls[0], ::testing::StartsWith("seek 12"));  // about 122.5 s

  click(itemIn("subject", "queueButton"));
  EXPECT_EQ(windowCount("queueToggles"), 1);

  // At the last track with loop off, next is disabled.
  source.update([](auto& s) {
    // Index 2 is the last of three tracks. The state holds the index and the track separately, so
    // both are set to keep them in step.
    s.currentIndex = 2;
    s.track = s.queue[2];
    s.loopMode = VenueLoopMode::off;
  });
  EXPECT_FALSE(itemIn("subject", "nextButton")->isEnabled());
  EXPECT_EQ(itemIn("subject", "loopButton")->property("label").toString(), "Repeat off");
}

TEST_F(PlayerScreensUi, FullPageSeeksWithTheThumbButNotOnALiveTrack) {
  ASSERT_TRUE(show(R"(PlayerRouteFullPage { objectName: "subject"; anchors.fill: parent; player: win.player
                                             closeAction: () => win.closed += 1 })",
                   {1200, 800}));
  EXPECT_TRUE(itemIn("pageSeek", "seekThumb")->isVisible());
  auto* seek = itemIn("pageSeek", "seekBar");
  // The left edge of the bar stands for position 0, so the expected call is exact and needs no
  // tolerance.
  const QPoint start = seek->mapToScene(QPointF(0, seek->height() / 2)).toPoint();
  QTest::mouseClick(window_.get(), Qt::LeftButton, {}, start);
  EXPECT_THAT(controls.takeCalls(), ElementsAre("seek 0"));

  // The duration stays at 245 s, so the live flag alone has to stop the seek. The track is a copy
  // of its queue entry, which is left as it was.
  source.update([](auto& s) { s.track->live = true; });
  QTest::mouseClick(window_.get(), Qt::LeftButton, {}, start + QPoint(40, 0));
  EXPECT_THAT(controls.takeCalls(), IsEmpty());

  // The queue beside it jumps; the current row stays put.
  click(itemIn("pageQueue", "queueRow2"));
  click(itemIn("pageQueue", "queueRow1"));
  // Both rows were clicked before the calls are read: the single entry shows that row 1, the
  // current track, sent nothing.
  EXPECT_THAT(controls.takeCalls(), ElementsAre("selectQueueIndex 2"));
  click(item("pageCloseButton"));
  EXPECT_EQ(windowCount("closed"), 1);
}

TEST_F(PlayerScreensUi, TheOutputButtonShowsThePickerMessageWhenItCannotOpen) {
  ASSERT_TRUE(show(R"(PlayerRouteFullPage { anchors.fill: parent; player: win.player })", {1200, 800}));
  auto* message = item("pickerMessage");
  EXPECT_FALSE(message->isVisible());
  click(item("outputButton"));
  // The fake answers true by default, meaning that the picker opened, so the message must stay
  // hidden.
  EXPECT_THAT(controls.takeCalls(), ElementsAre("showOutputPicker"));
  EXPECT_FALSE(message->isVisible());
  controls.pickerOpens = false;
  click(item("outputButton"));
  // The answer travels back as a future, so the message is waited for rather than expected at
  // once.
  ASSERT_TRUE(waitUntil([&] { return message->isVisible(); }));
  EXPECT_EQ(message->property("text").toString(), "Audio output picker is not available on this device.");
  // The language changes while the message is on screen: its text must follow without another
  // click.
  widgets::qmlLocalizations().setLocale({"vi"});
  EXPECT_EQ(message->property("text").toString(),
            QString::fromUtf8("Thiết bị này không có trình chọn đầu ra âm thanh."));
  // SetUp() restores English for this class only; the shared language is put back here for other
  // tests in the same process.
  widgets::qmlLocalizations().setLocale({"en"});
}

TEST_F(PlayerScreensUi, SheetJumpsInTheQueueAndClosesWhenDraggedDown) {
  ASSERT_TRUE(show(R"(PlayerRouteSheet { objectName: "subject"; anchors.fill: parent; player: win.player
                                          closeAction: () => win.closed += 1 })",
                   {420, 1100}));
  // This call is not read yet; it is checked below together with the jump, in click order.
  click(itemIn("sheetContent", "playPauseButton"));
  auto* list = item("sheetContent");
  // The rows may be created after the window is shown. findItem() just returns null while a row is
  // missing, whereas itemIn() would record a failure at each poll.
  ASSERT_TRUE(waitUntil([&] { return findItem(list, "queueRow2") != nullptr; }));
  click(itemIn("sheetContent", "queueRow2"));
  EXPECT_THAT(controls.takeCalls(), ElementsAre("togglePlay", "selectQueueIndex 2"));

  // A short drag springs back; a long one closes.
  auto* handle = item("sheetHandle");
  // Taken once, before any drag: the second drag presses at the same point, so it finds the handle
  // there only if the sheet has sprung back.
  const QPoint from = centreOf(handle);
  auto drag = [&](int dy) {
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, from);
    // Moves in steps of 20 pixels, 5 ms apart, so that a drag is seen and not a jump: 80 gives
    // five moves, at 0, 20, 40, 60 and 80.
    for (int y = 0; y <= dy; y += 20) QTest::mouseMove(window_.get(), from + QPoint(0, y), 5);
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, from + QPoint(0, dy), 5);
  };
  drag(80);
  EXPECT_EQ(windowCount("closed"), 0);
  drag(400);
  EXPECT_EQ(windowCount("closed"), 1);
}

TEST_F(PlayerScreensUi, QueuePanelMarksTheCurrentTrackJumpsAndCloses) {
  ASSERT_TRUE(show(R"(QueueSidebarPanel { objectName: "subject"; height: parent.height; player: win.player
                                           closeAction: () => win.closed += 1 })",
                   {340, 500}));
  auto* list = item("queueList");
  ASSERT_TRUE(waitUntil([&] { return findItem(list, "queueRow2") != nullptr; }));
  // The current index is 1, so the equaliser marks the second row and no mark shows on the first.
  EXPECT_TRUE(itemIn("queueRow1", "queueRowEqualizer")->isVisible());
  EXPECT_FALSE(itemIn("queueRow0", "queueRowEqualizer")->isVisible());
  click(itemIn("queueList", "queueRow0"));
  // The fake only records the jump and leaves the state alone, so the mark does not move until the
  // update below.
  EXPECT_THAT(controls.takeCalls(), ElementsAre("selectQueueIndex 0"));

  // The mark follows the player's selection.
  source.update([](auto& s) {
    s.currentIndex = 0;
    s.track = s.queue[0];
  });
  EXPECT_TRUE(itemIn("queueRow0", "queueRowEqualizer")->isVisible());
  EXPECT_FALSE(itemIn("queueRow1", "queueRowEqualizer")->isVisible());
  click(item("queueCloseButton"));
  EXPECT_EQ(windowCount("closed"), 1);
}

TEST_F(PlayerScreensUi, VolumeDragsLiveCommitsOnReleaseAndMutes) {
  ASSERT_TRUE(
      show(R"(VolumeControl { objectName: "subject"; sliderWidth: 200; volume: win.player.volume })", {300, 60}));
  auto* slider = item("volumeSlider");
  // The state's level of 0.7 is shown as a whole percentage.
  EXPECT_EQ(slider->property("value").toInt(), 70);
  click(item("muteButton"));
  EXPECT_THAT(controls.takeCalls(), ElementsAre("toggleMute"));
  // The fake's toggleMute() changes nothing, so the test sets the flag in the player's place. The
  // level of 0.7 is kept; only the shown value falls to 0.
  source.update([](auto& s) { s.volume.muted = true; });
  EXPECT_EQ(slider->property("value").toInt(), 0);
  EXPECT_EQ(item("muteButton")->property("label").toString(), "Unmute");

  // The paddings lie outside the handle's travel: `left` is the point for 0 and `left` plus `span`
  // the point for 100, so a fraction of `span` is a level.
  const QPointF left = slider->mapToScene(QPointF(slider->property("leftPadding").toReal(), slider->height() / 2));
  const qreal span = slider->width() - slider->property("leftPadding").toReal() -
                     slider->property("rightPadding").toReal();
  // Presses at 20, passes 50 and ends at 60. The release is at the last move's point, so it brings
  // no new level of its own.
  QTest::mousePress(window_.get(), Qt::LeftButton, {}, (left + QPointF(span * 0.2, 0)).toPoint());
  QTest::mouseMove(window_.get(), (left + QPointF(span * 0.5, 0)).toPoint(), 5);
  QTest::mouseMove(window_.get(), (left + QPointF(span * 0.6, 0)).toPoint(), 5);
  QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, (left + QPointF(span * 0.6, 0)).toPoint(), 5);
  // Live levels while it moves, each one once; the last one is committed.
  auto calls = controls.takeCalls();
  // At least two live levels and the commit; this also guarantees that live.back() below has an
  // element to return.
  ASSERT_GE(calls.size(), 3u);
  std::vector<int> live;
  for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
    ASSERT_THAT(calls[i], ::testing::StartsWith("setVolume "));
    // "setVolume " is ten characters long, so the number starts at index 10.
    live.push_back(std::stoi(calls[i].substr(10)));
  }
  // adjacent_find() returns the end when no two neighbours are equal, so a level sent twice in a
  // row fails here.
  EXPECT_TRUE(std::adjacent_find(live.begin(), live.end()) == live.end());
  // Pixel rounding may move the level a little, hence the margin of 2; the commit must then match
  // the last live level exactly.
  EXPECT_NEAR(live.back(), 60, 2);
  EXPECT_EQ(calls.back(), "commitVolume " + std::to_string(live.back()));
  EXPECT_EQ(slider->property("value").toInt(), 0);  // muted: back to what the player says

  // A key step is a short drag: live, then committed.
  source.update([](auto& s) { s.volume = {0.5, false}; });
  // The key press goes to the item with focus, so the slider needs it first.
  slider->forceActiveFocus();
  QTest::keyClick(window_.get(), Qt::Key_Right);
  // One step right from 50 gives 51, sent once live and once as the commit.
  EXPECT_THAT(controls.takeCalls(), ElementsAre("setVolume 51", "commitVolume 51"));
}

TEST_F(PlayerScreensUi, GateOpensItsDialogWhileNoOutputExistsAndClosesItself) {
  // Set before show(), so the models are built with the output already missing.
  source.update([](auto& s) { s.outputStatus = platform::AudioOutputStatus::unavailable; });
  ASSERT_TRUE(show(R"(AudioOutputGate { objectName: "subject"; anchors.fill: parent; gate: win.player.outputGate
                                         Rectangle { objectName: "shell"; anchors.fill: parent; color: "#223" } })",
                   {800, 600}));
  EXPECT_THAT(controls.takeCalls(), ElementsAre("checkOutput"));  // on first show
  // Searched among the window's QObject children and not its items; the assertion guards the
  // property reads that follow.
  auto* dialog = window_->findChild<QObject*>("outputDialog");
  ASSERT_NE(dialog, nullptr);
  // In Qt Quick Controls, `opened` is true only once the enter transition is over, so the clicks
  // below meet a dialog that has stopped moving.
  ASSERT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
  EXPECT_EQ(dialog->property("title").toString(), "No audio output device");

  controls.pickerOpens = false;
  click(item("gateSettingsButton"));
  EXPECT_THAT(controls.takeCalls(), ElementsAre("showOutputPicker"));
  ASSERT_TRUE(waitUntil([&] { return item("gatePickerMessage")->isVisible(); }));
  click(item("gateHelpButton"));
  // The help link goes through the launcher, which records the address instead of opening it.
  EXPECT_THAT(launcher.launched, ElementsAre(platform::audioOutputTroubleshootingUrl));

  // An output comes back: the dialog closes by itself, the shell is usable.
  source.update([](auto& s) { s.outputStatus = platform::AudioOutputStatus::available; });
  // `visible` stays true during an exit transition, so waiting for false means the dialog has gone
  // completely before the output is lost again.
  ASSERT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));
  source.update([](auto& s) { s.outputStatus = platform::AudioOutputStatus::unavailable; });
  ASSERT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
  EXPECT_FALSE(item("gatePickerMessage")->isVisible());  // no stale message
  EXPECT_THAT(controls.takeCalls(), IsEmpty());          // checked once only
}

}  // namespace
}  // namespace yosk::player
