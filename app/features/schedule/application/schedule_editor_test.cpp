/*
 * Runs the editor against a fake repository and a fake app lifecycle, with an event loop that the
 * tests drive by hand. A test sets what the repository will answer, opens an editor through its
 * provider, and then reads both the editor's data and the calls the repository recorded. Work
 * started on the loop finishes only when the loop is run, so runUntilIdle() or settle() has to
 * come before the checks on its result.
 */
#include "features/schedule/application/schedule_editor.h"

#include <gtest/gtest.h>

#include "core/async/testing/settle.h"
#include "core/time/app_minute_tick.h"
#include "core/time/testing/fake_app_lifecycle.h"
#include "core/utils/errors.h"
#include "features/schedule/testing/schedule_fixture.h"

namespace yosk::schedule {
namespace {

using K = ScheduleSaveErrorKind;
using testing::scheduleSlot;

// Two entries that meet at minute 720: 08:00 to 12:00, then 12:00 to 15:00. Touching is not an
// overlap, so this copy passes validation and the tests can add to it.
DeviceSchedule serverCopy(std::int64_t version) {
  DeviceSchedule s;
  s.enabled = true;
  s.version = version;
  s.timezone = "Europe/Berlin";
  s.entries = {scheduleSlot(31, 480, 720, "c1"), scheduleSlot(31, 720, 900, "c2")};
  return s;
}

std::exception_ptr connectError(ConnectCode code) { return std::make_exception_ptr(ConnectError(code, "refused")); }

class EditorTest : public ::testing::Test, public testing::ScheduleFixture {
 protected:
  // Set before open() is called, because opening an editor loads whatever the repository holds at
  // that moment.
  EditorTest() { repository->schedule = serverCopy(5); }
  std::shared_ptr<ScheduleEditor> open(const std::string& deviceId = "dev-1") {
    container = std::make_unique<di::ProviderContainer>(overrides(
        {time::appLifecycleProvider.overrideWithValue(std::static_pointer_cast<time::AppLifecycle>(lifecycle))}));
    // The provider disposes itself when nobody listens, so this subscription keeps the editor
    // open. Resetting it is how the tests close the screen.
    subscription = container->listen(scheduleEditorProvider(deviceId), [](const auto&, const auto&) {});
    // Brings the own schedule into being. Without it save() would find none in use and would have
    // nothing to refresh.
    ownSubscription = container->listen(ownScheduleProvider, [](const auto&, const auto&) {});
    // Lets the first load finish, so the returned editor already has its data or its error.
    loop.runUntilIdle();
    return container->read(scheduleEditorProvider(deviceId).notifier());
  }
  std::optional<K> save(ScheduleEditor& e) { return async::testing::settle(loop, e.save()); }

  std::shared_ptr<time::testing::FakeAppLifecycle> lifecycle = std::make_shared<time::testing::FakeAppLifecycle>();
  std::unique_ptr<di::ProviderContainer> container;
  // Both subscriptions are declared after the container and so are destroyed before it.
  std::optional<di::ProviderSubscription> subscription;
  std::optional<di::ProviderSubscription> ownSubscription;
};

TEST_F(EditorTest, DirtinessFollowsTheDraftExactly) {
  auto e = open();
  ASSERT_TRUE(e->data());
  EXPECT_FALSE(e->data()->dirty());
  // Neither index exists in a list of two, one being below the range and the other just past its
  // end. Both calls must leave the draft untouched.
  e->removeEntryAt(-1);
  e->updateEntryAt(2, scheduleSlot(1, 0, 60, "x"));
  EXPECT_FALSE(e->data()->dirty());
  const auto original = e->data()->entries;
  e->removeEntryAt(0);
  EXPECT_TRUE(e->data()->dirty());
  e->addEntry(original[0]);  // same slots, other order
  EXPECT_TRUE(e->data()->dirty());
  // The list is now c2, c1. Writing c1 to place 0 gives c1, c1 for a moment, and writing c2 to
  // place 1 restores the original order. The duplicate in between is accepted because edits are
  // not validated.
  e->updateEntryAt(0, original[0]);
  e->updateEntryAt(1, original[1]);
  EXPECT_FALSE(e->data()->dirty());
  e->setEnabled(false);
  EXPECT_TRUE(e->data()->dirty());
}

// Each row sets how the repository answers and names the kind the caller must get. The two
// out-of-range rows differ only in whether the draft has a seasonal entry, which decides between
// the two kinds.
TEST_F(EditorTest, SaveOutcomesAsTable) {
  struct Case {
    const char* name;
    std::optional<std::exception_ptr> error;
    bool conflict;
    bool seasonalDraft;
    std::optional<K> result;
  };
  const Case cases[] = {
      {"success", {}, false, false, std::nullopt},
      {"conflict", {}, true, false, K::versionConflict},
      {"permission", connectError(ConnectCode::permissionDenied), false, false, K::permissionDenied},
      {"invalid argument", connectError(ConnectCode::invalidArgument), false, false, K::serverInvalidArgument},
      {"unimplemented", connectError(ConnectCode::unimplemented), false, false, K::seasonalDisabled},
      {"out of range, seasonal", connectError(ConnectCode::outOfRange), false, true, K::deviceAppOutdated},
      {"out of range, default only", connectError(ConnectCode::outOfRange), false, false, K::tooManyEntriesWithSeasonal},
      {"unavailable", connectError(ConnectCode::unavailable), false, false, K::unavailable},
      {"not a service error", std::make_exception_ptr(std::runtime_error("boom")), false, false, K::unavailable},
  };
  for (const auto& c : cases) {
    // The repository is shared by all rows, so its answer and its record of saves are set anew for
    // each one.
    repository->schedule = serverCopy(5);
    repository->saveError = c.error;
    repository->conflict = c.conflict;
    repository->saves.clear();
    auto e = open();
    e->addEntry(scheduleSlot(64, 600, 660, "c3"));
    if (c.seasonalDraft) e->addSeasonalEntry(scheduleSlot(64, 600, 660, "c4", {}));
    if (c.seasonalDraft) {
      auto seasonal = scheduleSlot(64, 600, 660, "c4");
      seasonal.season = {1201, 131};
      // The entry is first added without a season and then replaced by one that has it, which
      // takes the seasonal add and update calls through the same draft.
      e->updateSeasonalEntryAt(0, seasonal);
    }
    EXPECT_EQ(save(*e), c.result) << c.name;
    // Shows that the draft passed the local rules: one that failed them would give a result
    // without reaching the repository.
    ASSERT_EQ(repository->saves.size(), 1u) << c.name;
    EXPECT_EQ(repository->saves[0].expectedVersion, 5) << c.name;
    EXPECT_FALSE(e->data()->saving) << c.name;
    if (c.result) {
      // Every failure, a conflict included, keeps the draft unsaved.
      EXPECT_TRUE(e->data()->dirty()) << c.name;
      EXPECT_EQ(e->data()->serverVersion, 5) << c.name;
    } else {
      EXPECT_FALSE(e->data()->dirty()) << c.name;
      // The 6 comes from the schedule the repository returned. The editor does not count versions
      // itself.
      EXPECT_EQ(e->data()->serverVersion, 6) << c.name;
    }
  }
}

TEST_F(EditorTest, InvalidDraftIsNeverSent) {
  auto e = open();
  // 600 to 660 is 10:00 to 11:00, inside the first entry on the same days.
  e->addEntry(scheduleSlot(31, 600, 660, "c3"));  // overlaps 08:00-12:00
  EXPECT_EQ(save(*e), K::overlap);
  EXPECT_TRUE(repository->saves.empty());
  // Validation comes before the saving mark, so a refused draft never shows as saving.
  EXPECT_FALSE(e->data()->saving);
}

TEST_F(EditorTest, ReadOnlyEditor) {
  repository->getError = connectError(ConnectCode::permissionDenied);
  auto e = open();
  // The refusal must arrive as data with the read-only flag, not as an error state, or there would
  // be nothing here to inspect.
  ASSERT_TRUE(e->data());
  EXPECT_TRUE(e->data()->isReadOnly);
  e->addEntry(scheduleSlot(64, 600, 660, "c3"));
  EXPECT_FALSE(e->data()->dirty());
  EXPECT_TRUE(e->data()->entries.empty());
  // The editor answers this itself from the read-only flag; the empty list of saves below confirms
  // that no request was made.
  EXPECT_EQ(save(*e), K::permissionDenied);
  EXPECT_TRUE(repository->saves.empty());
}

TEST_F(EditorTest, ServerCopiesAndRefresh) {
  auto e = open();
  // An equal version is ignored as nothing new.
  e->syncFromServerCopy(serverCopy(5));
  EXPECT_EQ(e->data()->serverVersion, 5);
  auto newer = serverCopy(6);
  // One entry fewer makes it visible that the whole copy was taken over, not just its version
  // number.
  newer.entries.pop_back();
  e->syncFromServerCopy(newer);
  EXPECT_EQ(e->data()->entries.size(), 1u);
  // A dirty draft only learns that a newer copy exists.
  e->setEnabled(false);
  e->syncFromServerCopy(serverCopy(7));
  EXPECT_TRUE(e->data()->serverHasNewerVersion);
  EXPECT_EQ(e->data()->serverVersion, 6);
  EXPECT_EQ(async::testing::settle(loop, e->refreshIfClean()), ScheduleRefreshOutcome::dirtyDraft);
  // A clean editor never goes back to an older version.
  e->setEnabled(true);
  repository->schedule = serverCopy(4);
  EXPECT_EQ(async::testing::settle(loop, e->refreshIfClean()), ScheduleRefreshOutcome::refreshed);
  EXPECT_EQ(e->data()->serverVersion, 6);
}

TEST_F(EditorTest, ReturningToTheForegroundRefreshesOnlyACleanDraft) {
  auto e = open();
  lifecycle->set(time::AppLifecycleState::hidden);
  repository->schedule = serverCopy(8);
  lifecycle->set(time::AppLifecycleState::resumed);
  loop.runUntilIdle();
  EXPECT_EQ(e->data()->serverVersion, 8);
  // Unsaved edits are never replaced behind the person's back.
  e->setEnabled(false);
  repository->schedule = serverCopy(9);
  // Only the resumed state starts a refresh, whichever state came before it.
  lifecycle->set(time::AppLifecycleState::inactive);
  lifecycle->set(time::AppLifecycleState::resumed);
  loop.runUntilIdle();
  EXPECT_EQ(e->data()->serverVersion, 8);
  EXPECT_FALSE(e->data()->enabled);
  // Disposed with the editor: the observer is gone.
  subscription.reset();
  loop.runUntilIdle();
  repository->asked.clear();
  lifecycle->set(time::AppLifecycleState::hidden);
  lifecycle->set(time::AppLifecycleState::resumed);
  loop.runUntilIdle();
  EXPECT_EQ(std::count(repository->asked.begin(), repository->asked.end(), "dev-1"), 0);
}

TEST_F(EditorTest, SavingTheOwnDeviceRefreshesItsOwnSchedule) {
  // The first device is the paired one and the second is not, so the same save must refresh the
  // own schedule in one case and leave it alone in the other.
  for (const char* device : {"dev-1", "dev-9"}) {
    repository->schedule = serverCopy(5);
    auto e = open(device);
    // Forgets the requests made while opening, so that the count below starts at the save.
    repository->asked.clear();
    e->addEntry(scheduleSlot(64, 600, 660, "c3"));
    EXPECT_EQ(save(*e), std::nullopt);
    loop.runUntilIdle();
    // The editor's own load is not counted: only the own schedule asks for dev-1 afterwards.
    EXPECT_EQ(std::count(repository->asked.begin(), repository->asked.end(), "dev-1"), device == std::string("dev-1") ? 1 : 0)
        << device;
  }
}

TEST_F(EditorTest, AnEditorClosedDuringTheSaveStillReportsItsOutcomeAndRefreshesAfterASuccess) {
  const struct {
    const char* name;
    std::optional<std::exception_ptr> error;
    bool conflict;
    std::optional<K> result;
  } cases[] = {
      {"success", {}, false, std::nullopt},
      {"conflict", {}, true, K::versionConflict},
      {"permission", connectError(ConnectCode::permissionDenied), false, K::permissionDenied},
  };
  for (const auto& c : cases) {
    repository->schedule = serverCopy(5);
    repository->saveError = c.error;
    repository->conflict = c.conflict;
    auto e = open();
    e->addEntry(scheduleSlot(64, 600, 660, "c3"));
    // The gate holds the repository's answer back, which gives the test time to close the editor
    // in the middle of a save.
    repository->saveGate.emplace();
    auto gate = *repository->saveGate;
    auto saving = e->save();
    loop.runUntilIdle();
    // The screen goes away while the service answers.
    subscription.reset();
    // Gives up the test's own reference too. From here the running save cannot count on the editor
    // still existing.
    e.reset();
    loop.runUntilIdle();
    // Cleared before the gate opens, so the count covers just what follows the answer.
    repository->asked.clear();
    gate.complete();
    EXPECT_EQ(async::testing::settle(loop, saving), c.result) << c.name;
    loop.runUntilIdle();
    EXPECT_EQ(std::count(repository->asked.begin(), repository->asked.end(), "dev-1"), c.result ? 0 : 1)
        << c.name << ": the own schedule asks again only after a success";
  }
}

}  // namespace
}  // namespace yosk::schedule
