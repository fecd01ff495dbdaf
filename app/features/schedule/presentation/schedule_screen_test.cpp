// The schedule screen over the scripted schedule service on the virtual
// clock: group titles and cards, adding and editing through the form with
// the validator's message, delete confirmation, the save button and the
// save outcomes.
#include "features/schedule/presentation/schedule_screen.h"

#include <gtest/gtest.h>

#include "core/time/app_minute_tick.h"
#include "core/time/testing/fake_app_lifecycle.h"
#include "core/utils/errors.h"
#include "features/channels/data/channels_repository_impl.h"
#include "features/channels/testing/fake_channels_repository.h"
#include "features/schedule/presentation/testing/fake_schedule_ui.h"
#include "features/schedule/testing/schedule_fixture.h"

namespace yosk::schedule {
namespace {

using testing::scheduleSlot;
using Body = ScheduleScreenView::Body;

// Three slots between them cover the cases the cards must show. Each slot takes a weekday mask, a
// start and end in minutes of the day, a playlist id and optionally a volume. Bit 0 is Monday and
// bit 6 is Sunday, so 31 is Monday to Friday.
DeviceSchedule serverCopy() {
  DeviceSchedule s;
  s.enabled = true;
  s.version = 2;
  s.timezone = "Asia/Ho_Chi_Minh";
  // 1 | 64 picks Monday and Sunday. 1320 is 22:00 and 120 is 02:00; the end lies before the start,
  // so the slot runs past midnight. open() answers the id "gone" with notFound.
  auto overnight = scheduleSlot(1 | 64, 1320, 120, "gone", 40);
  overnight.shuffle = true;
  overnight.sourceScheduleName = "Zone template";
  s.entries = {scheduleSlot(31, 480, 720, "lib1"), overnight};
  auto winter = scheduleSlot(127, 600, 0, "lib1");
  // A season bound is month * 100 + day: 1201 is 1 December and 131 is 31 January, so this season
  // runs across the new year.
  winter.season = {1201, 131};
  s.seasonalEntries = {winter};
  return s;
}

class ScheduleScreenTest : public ::testing::Test, public testing::ScheduleFixture {
 protected:
  ScheduleScreenTest() {
    repository->schedule = serverCopy();
    container = std::make_unique<di::ProviderContainer>(overrides(
        {time::appLifecycleProvider.overrideWithValue(std::static_pointer_cast<time::AppLifecycle>(lifecycle)),
         channels::channelsRepositoryProvider.overrideWithValue(
             std::static_pointer_cast<channels::ChannelsRepository>(channelsRepo))}));
  }
  // Open snack bars and channel requests are settled while the loop, the container and the fakes
  // still exist, and the last drain runs what was waiting on them. The screen goes first, so none
  // of those late answers finds it in use.
  ~ScheduleScreenTest() override {
    screen.reset();
    messenger->closeAll();
    channelsRepo->failPending();
    loop.runUntilIdle();
  }
  // Opens the screen in two rounds: the first drain lets it send its channel requests, the second
  // delivers the answers. The default offset of one hour differs from the +7 hours of
  // Asia/Ho_Chi_Minh, so the zone line shows unless a test passes seven.
  void open(std::chrono::seconds computerOffset = std::chrono::hours(1)) {
    ScheduleScreenPorts ports;
    ports.messenger = messenger;
    ports.openForm = form.opener();
    // deleteAnswer is read when the screen asks, so a test can change it between two removals.
    ports.confirmDelete = [this] { return async::Future<bool>::value(deleteAnswer); };
    ports.confirmReload = [this] { return async::Future<bool>::value(true); };
    ports.runNow = [this](ScheduleEntry e) {
      ran.push_back(e);
      return async::Future<void>::value();
    };
    ports.computerOffset = [computerOffset] { return computerOffset; };
    screen = std::make_unique<ScheduleScreen>(*container, en, std::move(ports), [] {});
    loop.runUntilIdle();
    auto libraryPlaylist = channels::testing::playlist("lib1", "Lounge");
    for (auto& call : channelsRepo->libraries) {
      if (!call.answer.isCompleted()) call.answer.complete({libraryPlaylist});
    }
    for (auto& call : channelsRepo->metas) {
      // Only the lookup of "gone" fails here; other lookups stay pending until the destructor
      // fails them.
      if (!call.answer.isCompleted() && call.arg == "gone") {
        call.answer.completeError(std::make_exception_ptr(ConnectError(ConnectCode::notFound, "gone")));
      }
    }
    loop.runUntilIdle();
  }
  // Drains the loop and expects the action to have finished; a future still waiting on an
  // unanswered request fails the test here.
  void run(async::Future<void> f) {
    loop.runUntilIdle();
    EXPECT_TRUE(f.isCompleted());
  }

  const i18n::AppLocalizationsEn en;
  std::shared_ptr<time::testing::FakeAppLifecycle> lifecycle = std::make_shared<time::testing::FakeAppLifecycle>();
  std::shared_ptr<channels::testing::FakeChannelsRepository> channelsRepo =
      std::make_shared<channels::testing::FakeChannelsRepository>();
  std::shared_ptr<testing::FakeMessenger> messenger = std::make_shared<testing::FakeMessenger>();
  testing::FakeEntryForm form;
  bool deleteAnswer = true;
  std::vector<ScheduleEntry> ran;
  std::unique_ptr<di::ProviderContainer> container;
  std::unique_ptr<ScheduleScreen> screen;
};

TEST_F(ScheduleScreenTest, ShowsBothGroupsAndTheirCards) {
  open();
  const auto& v = screen->view();
  ASSERT_EQ(v.body, Body::editor);
  EXPECT_TRUE(v.enabled);
  EXPECT_EQ(v.zoneLine, "Zone time (Asia/Ho_Chi_Minh)");
  EXPECT_EQ(v.defaults.title, "Default schedule (2 slots)");
  EXPECT_EQ(v.seasonal.title, "Seasonal schedule (1 slot)");
  EXPECT_EQ(v.seasonal.description,
            "During the selected dates, a seasonal slot replaces the default schedule at the same times");
  // Nothing has been edited since the load, so there is nothing to save.
  EXPECT_FALSE(v.saveEnabled);

  const auto& weekdays = v.defaults.cards[0];
  EXPECT_EQ(weekdays.times, "08:00–12:00");
  EXPECT_EQ(weekdays.weekdays, (std::vector<std::string>{"Mon", "Tue", "Wed", "Thu", "Fri"}));
  EXPECT_EQ(weekdays.channelLine, "Lounge");
  EXPECT_FALSE(weekdays.overnight);
  EXPECT_EQ(weekdays.volumeText, "");

  const auto& overnight = v.defaults.cards[1];
  EXPECT_EQ(overnight.times, "22:00–02:00");
  EXPECT_TRUE(overnight.overnight);
  EXPECT_EQ(overnight.weekdays, (std::vector<std::string>{"Mon", "Sun"}));
  EXPECT_EQ(overnight.volumeText, "40%");
  EXPECT_EQ(overnight.volumeLabel, "Volume 40%");
  EXPECT_TRUE(overnight.shuffle);
  EXPECT_EQ(overnight.sourceName, "Zone template");
  // The notFound answer leaves no title to show, so the line falls back to the playlist id, and
  // the card cannot be played.
  EXPECT_EQ(overnight.channelLine, "gone · No longer available");
  EXPECT_FALSE(overnight.playNowEnabled);

  const auto& winter = v.seasonal.cards[0];
  EXPECT_EQ(winter.seasonLabel, "01/12 – 31/01");
  EXPECT_EQ(winter.times, "10:00–00:00");
}

// The line appears only when the offsets differ. An empty or unknown zone name has no offset to
// compare and counts as not differing.
TEST_F(ScheduleScreenTest, AZoneOfTheComputersOffsetShowsNoZoneLine) {
  open(std::chrono::hours(7));
  EXPECT_EQ(screen->view().zoneLine, "");
  EXPECT_FALSE(zoneDiffersFromComputer("", {}, std::chrono::seconds(0)));
  EXPECT_FALSE(zoneDiffersFromComputer("Nowhere/Atlantis", {}, std::chrono::seconds(0)));
}

TEST_F(ScheduleScreenTest, GroupTitlesCountTheirSlots) {
  EXPECT_EQ(groupTitle(en, false, 0), "Default schedule (no slots)");
  EXPECT_EQ(groupTitle(en, false, 1), "Default schedule (1 slot)");
  EXPECT_EQ(groupTitle(en, true, 0), "Seasonal schedule (no slots)");
  EXPECT_EQ(groupTitle(en, true, 5), "Seasonal schedule (5 slots)");
  const i18n::AppLocalizationsVi vi;
  EXPECT_EQ(groupTitle(vi, false, 0), "Lịch mặc định (chưa có khung giờ)");
  EXPECT_EQ(groupTitle(vi, true, 3), "Lịch theo mùa (3 khung giờ)");
}

// Save depends on a comparison with the loaded copy, not on whether something was touched: enabled
// goes from true to false and back, and equals the server's value again.
TEST_F(ScheduleScreenTest, TogglingEnabledTwiceLeavesNothingToSave) {
  open();
  screen->setEnabled(false);
  loop.runUntilIdle();
  EXPECT_TRUE(screen->view().saveEnabled);
  screen->setEnabled(true);
  loop.runUntilIdle();
  EXPECT_FALSE(screen->view().saveEnabled);
}

TEST_F(ScheduleScreenTest, AnOverlappingSlotSetsTheErrorLineAndChangesNothing) {
  open();
  // Monday 10:00–11:00 falls inside the Monday to Friday slot of 08:00–12:00, so the edit is
  // refused and the draft keeps its two cards.
  form.answer = scheduleSlot(1, 600, 660, "lib1");
  run(screen->add(false));
  EXPECT_EQ(screen->view().errorLine, "These slots overlap on the same day — adjust the times before saving.");
  EXPECT_EQ(screen->view().defaults.cards.size(), 2u);
  EXPECT_FALSE(screen->view().saveEnabled);

  // Mask 32 is Saturday, which no default slot uses. The accepted slot also clears the error line
  // left by the refused one.
  form.answer = scheduleSlot(32, 600, 660, "lib1");
  run(screen->add(false));
  EXPECT_EQ(screen->view().errorLine, "");
  EXPECT_EQ(screen->view().defaults.cards.size(), 3u);
  EXPECT_TRUE(screen->view().saveEnabled);
}

// The group is collapsed first, so that the edit can show it stays collapsed and the add can show
// it opens.
TEST_F(ScheduleScreenTest, AddingASeasonalSlotExpandsTheGroupEditingDoesNot) {
  open();
  screen->setSeasonalExpanded(false);
  auto spring = scheduleSlot(1, 600, 700, "lib1");
  spring.season = {301, 331};
  form.answer = spring;
  run(screen->edit(true, 0));
  EXPECT_FALSE(screen->view().seasonal.expanded);
  // Tuesday 10:00–11:40 lies inside a default slot, yet the add succeeds: a seasonal slot may
  // cover the default schedule.
  auto summer = scheduleSlot(2, 600, 700, "lib1");
  summer.season = {601, 831};
  form.answer = summer;
  run(screen->add(true));
  EXPECT_TRUE(form.opened.back().startSeasonal);
  EXPECT_TRUE(screen->view().seasonal.expanded);
  EXPECT_EQ(screen->view().seasonal.cards.size(), 2u);
}

// A declined dialog still completes the removal's future, but leaves both cards in place.
TEST_F(ScheduleScreenTest, DeletingAsksFirst) {
  open();
  deleteAnswer = false;
  run(screen->remove(false, 0));
  EXPECT_EQ(screen->view().defaults.cards.size(), 2u);
  deleteAnswer = true;
  run(screen->remove(false, 0));
  EXPECT_EQ(screen->view().defaults.cards.size(), 1u);
}

TEST_F(ScheduleScreenTest, SaveOutcomes) {
  open();
  screen->setEnabled(false);
  run(screen->save());
  ASSERT_EQ(repository->saves.size(), 1u);
  EXPECT_EQ(messenger->texts(), std::vector<std::string>{"Schedule saved"});
  EXPECT_FALSE(screen->view().saveEnabled);

  repository->saveError = std::make_exception_ptr(ConnectError(ConnectCode::unavailable, "down"));
  // The successful save made enabled = false the new baseline, so switching it back on is a real
  // change and the second save reaches the failing repository.
  screen->setEnabled(true);
  run(screen->save());
  EXPECT_EQ(screen->view().errorLine, "Couldn't load the schedule — check your connection and try again.");
}

TEST_F(ScheduleScreenTest, PlayNowRunsTheSlot) {
  open();
  run(screen->runNow(true, 0));
  ASSERT_EQ(ran.size(), 1u);
  // The season tells the seasonal slot from the default slot at the same index 0, and shows that
  // the whole entry reaches the port.
  EXPECT_EQ(ran[0].season, (ScheduleSeason{1201, 131}));
}

}  // namespace
}  // namespace yosk::schedule
