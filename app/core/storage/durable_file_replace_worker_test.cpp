// Durable replacement with its file calls on a worker: the loop runs on while
// the disk holds a write, a replacement is acknowledged only once it is in
// place, and writes issued back to back land in the order they were issued.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/storage/durable_file_replace.h"
#include "core/storage/durable_windows_preferences_store.h"
#include "core/storage/testing/file_gate.h"
#include "core/storage/testing/preferences_test_support.h"
#include "core/storage/testing/temp_dir.h"

namespace yosk::storage {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FileGate;
using testing::TempDir;

std::string readText(const fs::path& p) {
  const Bytes b = fileio::readAllBytes(p);
  return std::string(b.begin(), b.end());
}

// Shares one worker, one gate and one loop between the replacements of a test. Members are
// destroyed in reverse order, so the fixture lets go of its worker reference before the gate, the
// folder and the loop go.
class WorkerReplaceTest : public ::testing::Test {
 protected:
  // A failed check must not leave the worker held at the gate.
  void TearDown() override { gate.open(); }

  // Runs the loop until the future completes, because the answer of a worker reaches the future
  // through the loop. A timeout is recorded as a test failure, but get() is still called after it.
  // An error held by the future is rethrown from here.
  template <class T>
  T await(async::Future<T> f) {
    EXPECT_TRUE(loop.runUntil([&] { return f.isCompleted(); }));
    if constexpr (std::is_void_v<T>) {
      f.get();
    } else {
      return f.get();
    }
  }

  async::ManualEventLoop loop;
  TempDir dir;
  fs::path target = dir / "sub" / "prefs.json";
  fs::path backup = dir / "sub" / "prefs.json.bak";
  FileGate gate;
  std::shared_ptr<SerialFileWorker> worker = std::make_shared<SerialFileWorker>();
};

// One way of writing "new" over "old". backupAfter serves twice: it is the backup content expected
// at the end, and its being set tells the test that the old content has already moved to the
// backup name while the write is held.
struct HeldCase {
  const char* name;
  std::function<async::Future<void>(DurableFileReplace&, const fs::path& target, const fs::path& backup)> write;
  const char* backupAfter;  // nullptr: no backup file
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

// The base is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class HeldWriteTest : public WorkerReplaceTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldWriteTest, TheLoopRunsOnAndTheWriteIsAcknowledgedOnlyOnceInPlace) {
  const HeldCase& c = GetParam();
  // Writes the old content through a replacement without the gate, but on the same worker.
  DurableFileReplace plain(SharingViolationRetryPolicy::forPlatform(), {}, {}, 0644, worker);
  await(plain.replace(target, "old"));

  DurableFileReplace held(SharingViolationRetryPolicy::forPlatform(), {},
                          [&](const fs::path& from, const fs::path& to) {
                            // Only the promotion onto the target stops at the gate. The rename
                            // that rotates the old file to the backup passes freely, so in a
                            // rotating case it is done by the time the worker is held.
                            if (to == target) gate.pass();
                            fileio::renameReplacing(from, to);
                          },
                          0644, worker);
  auto written = c.write(held, target, backup);
  // Blocks until the worker stands at the final rename. Without this the checks below could run
  // before the write had got that far and would prove nothing.
  gate.waitForArrivals(1);

  int steps = 0;
  auto fade = async::Timer::periodic(50ms, [&] { ++steps; });
  loop.advance(4s);
  // 4s of loop time in steps of 50ms gives 80 ticks, which a loop blocked by the held write could
  // not deliver.
  EXPECT_EQ(steps, 80);
  EXPECT_FALSE(written.isCompleted());
  // Until the new content is in place, the old is at its name or rotated to the backup.
  EXPECT_EQ(readText(c.backupAfter ? backup : target), "old");

  gate.open();
  await(written);
  EXPECT_EQ(readText(target), "new");
  if (c.backupAfter) {
    EXPECT_EQ(readText(backup), c.backupAfter);
  } else {
    EXPECT_FALSE(fileio::exists(backup));
  }
  EXPECT_TRUE(DurableFileReplace::temporariesOf(target).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Writes, HeldWriteTest,
    ::testing::Values(
        HeldCase{"Replace",
                 [](DurableFileReplace& r, const fs::path& t, const fs::path&) { return r.replace(t, "new"); },
                 nullptr},
        HeldCase{"ReplaceBytes",
                 [](DurableFileReplace& r, const fs::path& t, const fs::path&) {
                   return r.replaceBytes(t, Bytes{'n', 'e', 'w'});
                 },
                 nullptr},
        HeldCase{"KeepingBackup",
                 [](DurableFileReplace& r, const fs::path& t, const fs::path& b) {
                   // then() checks the rotation result and drops it, turning the future into the
                   // Future<void> that the write member of each case has to return.
                   return r.replaceKeepingBackup(t, b, "new", true).then([](BackupRotation rotation) {
                     EXPECT_EQ(rotation, BackupRotation::rotated);
                   });
                 },
                 "old"},
        HeldCase{"KeepingBackupWithoutRotation",
                 [](DurableFileReplace& r, const fs::path& t, const fs::path& b) {
                   // Without rotation nothing keeps the old content: it stays at the target until
                   // the rename replaces it, so no backup is expected.
                   return r.replaceKeepingBackup(t, b, "new", false).then([](BackupRotation rotation) {
                     EXPECT_EQ(rotation, BackupRotation::skipped);
                   });
                 },
                 nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Issues five writes without waiting in between and records two orders, that of the renames on
// disk and that of the acknowledgements on the loop. Both have to match the order of issue.
TEST_F(WorkerReplaceTest, WritesIssuedBackToBackLandInOrderAndTheLastOneStays) {
  std::mutex mutex;
  std::vector<std::string> renamed;  // the content each rename put in place
  DurableFileReplace replace(SharingViolationRetryPolicy::forPlatform(), {},
                             [&](const fs::path& from, const fs::path& to) {
                               fileio::renameReplacing(from, to);
                               // The callback runs on the worker's thread while the list belongs
                               // to the test, hence the lock.
                               std::lock_guard lock(mutex);
                               // Reads the file back right after its rename. The worker runs one
                               // call at a time, so no later write can have replaced the content
                               // yet.
                               renamed.push_back(readText(to));
                             },
                             0644, worker);
  std::vector<async::Future<void>> writes;
  std::vector<std::string> acknowledged;
  for (const char* text : {"1", "2", "3", "4", "5"}) {
    writes.push_back(replace.replace(target, text));
    // text is captured by value because the loop variable changes; the literal it points to lives
    // as long as the program.
    writes.back().whenComplete([&acknowledged, text] { acknowledged.push_back(text); });
  }
  ASSERT_TRUE(loop.runUntil([&] { return acknowledged.size() == writes.size(); }));
  // Rethrows the error of a failed write before the order is compared, since completion alone does
  // not mean success.
  for (auto& w : writes) w.get();
  EXPECT_THAT(renamed, ::testing::ElementsAre("1", "2", "3", "4", "5"));
  EXPECT_THAT(acknowledged, ::testing::ElementsAre("1", "2", "3", "4", "5"));
  EXPECT_EQ(readText(target), "5");
  EXPECT_TRUE(DurableFileReplace::temporariesOf(target).empty());
}

TEST_F(WorkerReplaceTest, AFailedRenameReachesTheCallerAndLeavesTheTargetAndNoTemporary) {
  DurableFileReplace plain(SharingViolationRetryPolicy::forPlatform(), {}, {}, 0644, worker);
  await(plain.replace(target, "old"));
  DurableFileReplace failing(SharingViolationRetryPolicy::forPlatform(), {},
                             [](const fs::path& from, const fs::path&) {
                               throw FileSystemError("rename", from, EIO);
                             },
                             0644, worker);
  auto f = failing.replace(target, "new");
  ASSERT_TRUE(loop.runUntil([&] { return f.isCompleted(); }));
  EXPECT_THROW(f.get(), FileSystemError);
  EXPECT_EQ(readText(target), "old");
  EXPECT_TRUE(DurableFileReplace::temporariesOf(target).empty());
}

TEST_F(WorkerReplaceTest, AFolderThatCannotBeMadeFailsTheWrite) {
  DurableFileReplace plain(SharingViolationRetryPolicy::forPlatform(), {}, {}, 0644, worker);
  await(plain.replace(dir / "file", "x"));
  // "file" is a regular file, so no folder can be made beneath it. The error has to arrive through
  // the future and not as a throw from replace().
  auto f = plain.replace(dir / "file" / "under" / "prefs.json", "x");
  ASSERT_TRUE(loop.runUntil([&] { return f.isCompleted(); }));
  EXPECT_THROW(f.get(), FileSystemError);
}

TEST_F(WorkerReplaceTest, AWriteGoesOnAfterItsOwnerWent) {
  // DelayOperation is spelled out because make_unique cannot deduce a type from bare braces.
  auto owner = std::make_unique<DurableFileReplace>(SharingViolationRetryPolicy::forPlatform(), DurableFileReplace::DelayOperation{},
                                                    [&](const fs::path& from, const fs::path& to) {
                                                      gate.pass();
                                                      fileio::renameReplacing(from, to);
                                                    },
                                                    0644, worker);
  auto f = owner->replace(target, "kept");
  // The gate is still shut, so the rename cannot have happened when the owner goes. The write has
  // to finish from what it holds itself, not from members of the destroyed object.
  owner.reset();
  gate.open();
  await(f);
  EXPECT_EQ(readText(target), "kept");
}

// The preferences' debounce and one-batch-in-flight rule stay on the loop
// while the worker holds a batch at the disk; changes made meanwhile go in
// the next batch and every caller hears true once its value is on disk.
TEST_F(WorkerReplaceTest, PreferencesKeepTheirBatchesWhileTheDiskHoldsOne) {
  const fs::path folder = dir / "prefs";
  const fs::path primary = folder / PreferencesFiles::kPrimaryName;
  std::mutex mutex;
  int batchesWritten = 0;
  auto opening = DurableWindowsPreferencesStore::open(
      folder, DurableFileReplace(SharingViolationRetryPolicy::forPlatform(), {},
                                 [&](const fs::path& from, const fs::path& to) {
                                   // Holds and counts only renames onto the primary file, one for
                                   // each batch. The second batch also rotates the backup, and
                                   // that rename must neither stop nor be counted.
                                   if (to == primary) gate.pass();
                                   fileio::renameReplacing(from, to);
                                   if (to == primary) {
                                     std::lock_guard lock(mutex);
                                     ++batchesWritten;
                                   }
                                 },
                                 0644, worker));
  loop.runUntilIdle();
  ASSERT_TRUE(opening.isCompleted());
  auto store = opening.get();

  auto first = store->setValue("app.volume", std::int64_t{1});
  // Moves loop time past the debounce so that the first batch is handed to the worker; the next
  // line waits until it is really there.
  loop.advance(CoalescingPreferencesWriter::kDebounce);
  gate.waitForArrivals(1);

  int steps = 0;
  auto fade = async::Timer::periodic(50ms, [&] { ++steps; });
  // Both changes arrive while the first batch, holding volume 1, is at the gate, so they must
  // share the next batch.
  auto second = store->setValue("app.volume", std::int64_t{2});
  auto third = store->setValue("app.channel", std::string("jazz"));
  loop.advance(2s);
  // 2s in steps of 50ms makes 40 ticks.
  EXPECT_EQ(steps, 40);
  EXPECT_FALSE(first.isCompleted());
  EXPECT_FALSE(second.isCompleted());
  EXPECT_EQ(gate.arrivals(), 1);  // no second batch while the first is at the disk

  gate.open();
  const auto allDone = [&] { return first.isCompleted() && second.isCompleted() && third.isCompleted(); };
  // Real waits for the worker's answers, virtual time for the debounce between batches.
  for (int i = 0; i < 100 && !allDone(); ++i) {
    loop.runUntil(allDone, 20ms);
    loop.advance(CoalescingPreferencesWriter::kMaxLatency);
  }
  ASSERT_TRUE(allDone());
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_TRUE(third.get());
  {
    std::lock_guard lock(mutex);
    // Three changes make two batches: volume 1 alone, then volume 2 together with the channel.
    EXPECT_EQ(batchesWritten, 2);
  }

  // A second store reads the folder afresh, so the values compared come from disk and not from the
  // memory of the first.
  auto reopening = DurableWindowsPreferencesStore::open(folder);
  loop.runUntilIdle();
  EXPECT_EQ(testing::describeValues(reopening.get()->getAll()), "volume=2 channel=jazz");
}

}  // namespace
}  // namespace yosk::storage
