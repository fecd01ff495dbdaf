// "Add to schedule" on the virtual clock over the scripted schedule
// service and a fake channel service: which message each outcome ends in,
// what reaches the draft and the service, both rollbacks, and how long the
// editor is kept.
#include "features/schedule/presentation/add_to_schedule_flow.h"

#include <gtest/gtest.h>

#include "core/time/app_minute_tick.h"
#include "core/time/testing/fake_app_lifecycle.h"
#include "core/utils/errors.h"
#include "features/channels/data/channels_repository_impl.h"
#include "features/channels/testing/fake_channels_repository.h"
#include "features/library/application/saved_playlists.h"
#include "features/schedule/presentation/testing/fake_schedule_ui.h"
#include "features/schedule/testing/schedule_fixture.h"

namespace yosk::schedule {
namespace {

using testing::scheduleSlot;

// Seeds the scripted service and also serves as the expected value after a rollback, so changing
// it shifts both. Its one slot uses day mask 31, the five lowest bits, from minute 480 (08:00) to
// 720 (12:00). Slots in the tests below either avoid those bits or overlap it on purpose.
DeviceSchedule serverCopy() {
  DeviceSchedule s;
  s.enabled = true;
  s.version = 4;
  s.timezone = "Asia/Ho_Chi_Minh";
  s.entries = {scheduleSlot(31, 480, 720, "c1")};
  return s;
}

// The two flags decide whether the flow saves the channel to the library first: with both false it
// does, with either one true it does not, unless an override says otherwise.
channels::Playlist playlist(std::string id, bool saved, bool editable = false) {
  auto p = channels::testing::playlist(std::move(id), "Lounge");
  p.saved = saved;
  p.editable = editable;
  return p;
}

std::exception_ptr connectError(ConnectCode code) { return std::make_exception_ptr(ConnectError(code, "refused")); }

// Joins the schedule fixture's loop, repository and log sink with a fake channel service, form and
// messenger. A test sets form.answer to have the form answer at once, or leaves it unset to keep
// the form open, then calls start(). Library saves stay open until answerSave() settles them.
class AddToScheduleTest : public ::testing::Test, public testing::ScheduleFixture {
 protected:
  AddToScheduleTest() {
    repository->schedule = serverCopy();
    container = std::make_unique<di::ProviderContainer>(overrides(
        {time::appLifecycleProvider.overrideWithValue(std::static_pointer_cast<time::AppLifecycle>(lifecycle)),
         channels::channelsRepositoryProvider.overrideWithValue(
             std::static_pointer_cast<channels::ChannelsRepository>(channelsRepo))}));
  }
  ~AddToScheduleTest() override {
    // Closing the messages lets go of an editor still pinned by one, and failing the open channel
    // calls lets suspended flows finish. The loop then runs both to their end while the container
    // still exists, since members are destroyed only after this body.
    messenger->closeAll();
    channelsRepo->failPending();
    loop.runUntilIdle();
  }

  // The context points into the fixture: the container, the texts and the routes list must outlive
  // the flow, which the destructor sees to by draining the loop. A replaced location is only
  // recorded in routes, and mounted answers true throughout.
  AddToScheduleContext context() {
    AddToScheduleContext c;
    c.container = container.get();
    c.messenger = messenger;
    c.replaceLocation = [this](const std::string& route) { routes.push_back(route); };
    c.localizations = &en;
    c.scheduleRoute = "/host/devices/dev-1/schedule";
    c.mounted = [] { return true; };
    c.openForm = form.opener();
    c.logger = logger->scoped(logging::singleDeviceProcessProvenance());
    return c;
  }
  // Runs the loop before returning, so the flow has either finished or is waiting for something
  // the test controls: an open form or an unanswered library call. That is why tests can check
  // isCompleted() directly afterwards.
  async::Future<void> start(channels::Playlist p, std::optional<int> start = {}, std::optional<int> end = {}) {
    auto f = addChannelToSchedule(context(), "dev-1", std::move(p), start, end);
    loop.runUntilIdle();
    return f;
  }
  bool editorAlive() {
    // A release may still be queued on the loop, so it is drained before asking. The question goes
    // to exists() because it must not bring the editor back by reading it.
    loop.runUntilIdle();
    return container->exists(scheduleEditorProvider("dev-1"));
  }
  // Called only where something holds the editor: a pinning message or the test's own listener.
  // Otherwise the draft seen here would not be the one the flow worked on.
  std::optional<ScheduleEditorData> draft() {
    return container->read(scheduleEditorProvider("dev-1").notifier())->data();
  }
  // The index counts library calls in order, removals included: after a save at 0, its rollback is
  // at 1. A call that was never made throws from at() instead of passing unnoticed.
  void answerSave(std::size_t i, bool ok) {
    if (ok) {
      channelsRepo->saves.at(i).answer.complete();
    } else {
      channelsRepo->saves.at(i).answer.completeError(std::runtime_error("offline"));
    }
    loop.runUntilIdle();
  }

  const i18n::AppLocalizationsEn en;
  std::shared_ptr<time::testing::FakeAppLifecycle> lifecycle = std::make_shared<time::testing::FakeAppLifecycle>();
  std::shared_ptr<channels::testing::FakeChannelsRepository> channelsRepo =
      std::make_shared<channels::testing::FakeChannelsRepository>();
  std::shared_ptr<testing::FakeMessenger> messenger = std::make_shared<testing::FakeMessenger>();
  testing::FakeEntryForm form;
  std::vector<std::string> routes;
  std::unique_ptr<di::ProviderContainer> container;
};

TEST_F(AddToScheduleTest, AReadOnlyOrUnloadableScheduleNeverOpensTheForm) {
  repository->getError = connectError(ConnectCode::permissionDenied);
  auto f = start(playlist("c7", true));
  EXPECT_TRUE(f.isCompleted());
  EXPECT_EQ(messenger->texts(), std::vector<std::string>{
                                    "You don't have permission to manage this device's schedule right now."});
  EXPECT_TRUE(form.opened.empty());

  // The second half needs a fresh load, so the editor that met the permission error is dropped and
  // that error cleared before the service goes offline.
  container->invalidate(scheduleEditorProvider("dev-1"));
  repository->getError.reset();
  repository->offline = true;
  start(playlist("c7", true));
  EXPECT_EQ(messenger->texts().back(), "Couldn't load the schedule — check your connection and try again.");
  EXPECT_TRUE(form.opened.empty());
  EXPECT_TRUE(repository->saves.empty());
  EXPECT_FALSE(editorAlive());
}

TEST_F(AddToScheduleTest, TheFormOpensWithTheChannelAndCancellingChangesNothing) {
  // With no form.answer the form stays open, so the flow can be seen waiting on it. The times are
  // minutes of the day: 1080 is 18:00 and 1320 is 22:00.
  auto f = start(playlist("c7", false), 1080, 1320);
  ASSERT_EQ(form.opened.size(), 1u);
  EXPECT_EQ(form.opened[0].initialChannelId, "c7");
  EXPECT_EQ(form.opened[0].initialChannelName, "Lounge");
  EXPECT_EQ(form.opened[0].initialStartMinute, 1080);
  EXPECT_EQ(form.opened[0].initialEndMinute, 1320);
  // Nothing in this test listens to the editor, so it is the flow itself that keeps it alive while
  // the form is open.
  EXPECT_TRUE(editorAlive());
  // An empty answer is a cancelled form.
  form.pending[0]->complete(std::nullopt);
  loop.runUntilIdle();
  EXPECT_TRUE(f.isCompleted());
  EXPECT_TRUE(channelsRepo->saves.empty());
  EXPECT_TRUE(repository->saves.empty());
  EXPECT_TRUE(messenger->shown.empty());
  EXPECT_FALSE(editorAlive());
}

TEST_F(AddToScheduleTest, ACleanDraftSavesOnceAndOffersTheSchedule) {
  // Minutes 600 to 720 lie inside the server slot's 480 to 720, but day mask 96 is 32 + 64 and
  // shares no bit with 31, so the validator lets the slot through.
  form.answer = scheduleSlot(96, 600, 720, "c7");
  auto f = start(playlist("c7", true));
  EXPECT_TRUE(f.isCompleted());
  EXPECT_TRUE(channelsRepo->saves.empty());  // already in the library
  ASSERT_EQ(repository->saves.size(), 1u);
  // The save carries the version that was loaded, 4 from serverCopy(), and the new slot comes last
  // among the entries.
  EXPECT_EQ(repository->saves[0].expectedVersion, 4);
  EXPECT_EQ(repository->saves[0].draft.entries.back(), scheduleSlot(96, 600, 720, "c7"));
  ASSERT_EQ(messenger->shown.size(), 1u);
  EXPECT_EQ(messenger->shown[0].bar.text, "Added to schedule");
  EXPECT_EQ(messenger->shown[0].bar.actionLabel, "View schedule");
  EXPECT_FALSE(editorAlive());  // not pinned: released at once
  messenger->shown[0].bar.action();
  EXPECT_EQ(routes, std::vector<std::string>{"/host/devices/dev-1/schedule"});
}

TEST_F(AddToScheduleTest, OnASwitchedOffScheduleTheSlotIsSavedAndTheTextSaysItWillNotPlay) {
  repository->schedule->enabled = false;
  for (const bool inLibrary : {true, false}) {
    SCOPED_TRACE(inLibrary ? "in the library" : "saved to the library now");
    messenger->shown.clear();
    // Both passes use the days of mask 96, so their times must differ: 600 to 660, then 800 to
    // 860. The second slot is then valid even if the first is still in the schedule.
    const int from = inLibrary ? 600 : 800;
    form.answer = scheduleSlot(96, from, from + 60, inLibrary ? "c7" : "c8");
    // Emptied so that index 0 in answerSave() means this pass's library save.
    channelsRepo->saves.clear();
    start(playlist(inLibrary ? "c7" : "c8", inLibrary));
    if (!inLibrary) answerSave(0, true);
    ASSERT_EQ(messenger->shown.size(), 1u);
    EXPECT_EQ(messenger->shown[0].bar.text,
              inLibrary ? "Added to schedule. The schedule is off, so this slot won't play until you enable it."
                        : "Saved to your library and added to schedule. The schedule is off, so this slot won't play "
                          "until you enable it.");
    EXPECT_EQ(messenger->shown[0].bar.actionLabel, "View schedule");
    ASSERT_FALSE(repository->saves.empty());
    EXPECT_FALSE(repository->saves.back().draft.enabled);  // switching it on stays the venue's decision
    // form.answer is an optional inside an optional: the outer one says whether the form answers
    // at once, the inner one whether it was cancelled. Hence the two dereferences.
    EXPECT_EQ(repository->saves.back().draft.entries.back(), **form.answer);
  }
}

// Each row combines the playlist's own flags with an optional local override. Without an override,
// a saved or editable playlist skips the library save; with one, the override wins over the saved
// flag in both directions.
TEST_F(AddToScheduleTest, WhetherTheChannelIsSavedToTheLibraryFirst) {
  struct Case {
    const char* name;
    channels::Playlist playlist;
    std::optional<bool> override;
    bool savesToLibrary;
  };
  const std::vector<Case> cases = {
      {"the customer's own channel", playlist("own", false, true), std::nullopt, false},
      {"saved", playlist("s", true), std::nullopt, false},
      {"not saved", playlist("n", false), std::nullopt, true},
      {"an override of false beats the saved flag", playlist("o", true), false, true},
      {"an override of true beats the flag", playlist("t", false), true, false},
  };
  // The cases share one container and one day, so each slot gets its own half hour: 800 to 830,
  // 860 to 890 and so on, up to 1040 to 1070. An overlap would end in an error message instead of
  // the expected text.
  int minute = 800;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Held until the end of the case, so that the override set here is still there when the flow
    // reads it, and the one the flow writes is still there for the check below.
    auto overrides = container->listen(library::savedOverridesProvider, [](const auto&, const auto&) {});
    if (c.override) container->read(library::savedOverridesProvider.notifier())->set(c.playlist.id, *c.override);
    channelsRepo->saves.clear();
    messenger->shown.clear();
    form.answer = scheduleSlot(32, minute, minute + 30, c.playlist.id);
    minute += 60;
    start(c.playlist);
    ASSERT_EQ(channelsRepo->saves.size(), c.savesToLibrary ? 1u : 0u);
    if (c.savesToLibrary) {
      EXPECT_EQ(channelsRepo->saves[0].arg, "save " + c.playlist.id);
      answerSave(0, true);
      // A successful library save is also written to the overrides. In the fourth case this turns
      // the earlier false into true.
      EXPECT_TRUE(container->read(library::savedOverridesProvider).at(c.playlist.id));
      EXPECT_EQ(messenger->texts(), std::vector<std::string>{"Saved to your library and added to schedule"});
    } else {
      EXPECT_EQ(messenger->texts(), std::vector<std::string>{"Added to schedule"});
    }
  }
}

TEST_F(AddToScheduleTest, AFailedLibrarySaveLeavesTheScheduleAlone) {
  form.answer = scheduleSlot(32, 800, 900, "n");
  auto f = start(playlist("n", false));
  // The library save is the first step after the form. When it fails, nothing goes to the schedule
  // service and the editor is released without a pin.
  answerSave(0, false);
  EXPECT_TRUE(f.isCompleted());
  EXPECT_EQ(messenger->texts(), std::vector<std::string>{
                                    "Couldn't load the schedule — check your connection and try again."});
  EXPECT_TRUE(repository->saves.empty());
  EXPECT_FALSE(editorAlive());
}

TEST_F(AddToScheduleTest, AFixableErrorKeepsTheSlotAndPinsTheEditorUntilItsMessageCloses) {
  form.answer = scheduleSlot(1, 600, 780, "c7");  // overlaps Monday's 08:00-12:00
  auto f = start(playlist("c7", true));
  // The flow's future and the editor have separate lifetimes here: the future is done while the
  // editor lives on for the message's "Open schedule" action.
  EXPECT_TRUE(f.isCompleted());
  EXPECT_TRUE(repository->saves.empty());  // the validator refused before sending
  ASSERT_EQ(messenger->shown.size(), 1u);
  EXPECT_EQ(messenger->shown[0].bar.text, "These slots overlap on the same day — adjust the times before saving.");
  EXPECT_EQ(messenger->shown[0].bar.actionLabel, "Open schedule");
  EXPECT_TRUE(editorAlive());
  // Two entries are the server's slot and the refused one, which stays so that its times can be
  // corrected. No listener is held in this test, so the message alone keeps the draft.
  EXPECT_EQ(draft()->entries.size(), 2u);
  EXPECT_TRUE(draft()->dirty());
  // Closing the message ends the pin, and with no other holder the editor goes.
  messenger->close(0);
  EXPECT_FALSE(editorAlive());
}

TEST_F(AddToScheduleTest, AnUnfixableErrorRemovesTheSlotAndUndoesTheLibrarySave) {
  repository->saveError = connectError(ConnectCode::unavailable);
  // Stands in for another holder of the editor. Without it the editor would be released when the
  // flow ends, and the rolled back draft could not be inspected.
  auto keep = container->listen(scheduleEditorProvider("dev-1"), [](const auto&, const auto&) {});
  // Mask 64 is clear of the server's days, so the slot passes validation and the error comes from
  // the service itself.
  form.answer = scheduleSlot(64, 600, 720, "n");
  auto f = start(playlist("n", false));
  answerSave(0, true);
  ASSERT_EQ(repository->saves.size(), 1u);
  ASSERT_EQ(channelsRepo->saves.size(), 2u);
  EXPECT_EQ(channelsRepo->saves[1].arg, "unsave n");
  EXPECT_FALSE(f.isCompleted());  // waits for the rollback
  answerSave(1, true);
  EXPECT_TRUE(f.isCompleted());
  // Taking the slot out leaves the draft equal to the server's copy, so it must count as unchanged
  // again and not ask for a save.
  EXPECT_EQ(draft()->entries, serverCopy().entries);
  EXPECT_FALSE(draft()->dirty());
  ASSERT_EQ(messenger->shown.size(), 1u);
  EXPECT_EQ(messenger->shown[0].bar.text, "Couldn't load the schedule — check your connection and try again.");
  EXPECT_EQ(messenger->shown[0].bar.actionLabel, std::nullopt);
}

TEST_F(AddToScheduleTest, AFailedRollbackIsOnlyLogged) {
  repository->saveError = connectError(ConnectCode::permissionDenied);
  form.answer = scheduleSlot(64, 600, 720, "n");
  auto f = start(playlist("n", false));
  answerSave(0, true);
  // Index 1 is the removal from the library. Its failure must neither fail the flow nor replace
  // the message about the schedule save, which is the error the person acted on.
  answerSave(1, false);
  EXPECT_TRUE(f.isCompleted());
  EXPECT_FALSE(f.hasError());
  EXPECT_EQ(messenger->texts(), std::vector<std::string>{
                                    "You don't have permission to manage this device's schedule right now."});
  bool logged = false;
  // Other records may be in the sink, so the loop looks for the tag and message together at any
  // position.
  for (const auto& r : sink->records) logged = logged || (r.tag == "schedule.add" && r.message == "library save rollback failed");
  EXPECT_TRUE(logged);
}

TEST_F(AddToScheduleTest, ADirtyDraftTakesTheSlotAndGoesToTheScheduleScreen) {
  // Plays the open schedule screen, which holds the editor with its unsaved edit. The loop runs
  // before the edit so that there is a loaded draft to change; switching off a schedule the server
  // has on makes it dirty.
  auto screen = container->listen(scheduleEditorProvider("dev-1"), [](const auto&, const auto&) {});
  loop.runUntilIdle();
  container->read(scheduleEditorProvider("dev-1").notifier())->setEnabled(false);
  form.answer = scheduleSlot(64, 600, 720, "c7", std::nullopt);
  form.answer->value().season = {1201, 131};  // seasonal
  auto f = start(playlist("c7", true));
  EXPECT_TRUE(f.isCompleted());
  EXPECT_TRUE(repository->saves.empty());
  // The flow goes to the schedule itself here, so the message needs no action to get there.
  EXPECT_EQ(routes, std::vector<std::string>{"/host/devices/dev-1/schedule"});
  ASSERT_EQ(messenger->shown.size(), 1u);
  EXPECT_EQ(messenger->shown[0].bar.text, "Added to your unsaved schedule changes — press Save to apply");
  EXPECT_EQ(messenger->shown[0].bar.actionLabel, std::nullopt);
  // The season decides the list: the slot lands in seasonalEntries, and entries keeps just the
  // server's one.
  ASSERT_EQ(draft()->seasonalEntries.size(), 1u);
  EXPECT_EQ(draft()->seasonalEntries[0].channelId, "c7");
  EXPECT_EQ(draft()->entries.size(), 1u);
}

TEST_F(AddToScheduleTest, TheRoutesPlayerComesBeforeThePairedDevice) {
  // Keeps the pairing alive, and the loop then lets it load, so that the fallback to "dev-1" has a
  // device to find.
  auto pairing = container->listen(network::pairedDeviceControllerProvider, [](const auto&, const auto&) {});
  loop.runUntilIdle();
  // The id is taken from the decoded route parameter, "p 2", not from the escaped path text
  // "p%202".
  EXPECT_EQ(scheduleDeviceIdOf({"/host/devices/p%202/channels", {{"deviceId", "p 2"}}}, *container), "p 2");
  EXPECT_EQ(scheduleDeviceIdOf({"/channels", {}}, *container), "dev-1");
  // A blank id counts as no player, so the paired device is used.
  EXPECT_EQ(scheduleDeviceIdOf({"/host/devices/%20/channels", {{"deviceId", " "}}}, *container), "dev-1");
}

}  // namespace
}  // namespace yosk::schedule
