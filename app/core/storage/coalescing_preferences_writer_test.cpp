/*
 * Checks when the preferences writer writes, what it writes and what its futures report, on a loop
 * whose clock moves only when a test advances it. The first group of tests runs the writer over a
 * fake persist kept in memory, so exact write times can be compared. The second group goes through
 * a preferences store on a temporary folder, with rename failures injected, and reopens the folder
 * to see what landed.
 */
#include "core/storage/coalescing_preferences_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/storage/durable_windows_preferences_store.h"
#include "core/storage/shared_preferences.h"
#include "core/storage/testing/preferences_test_support.h"
#include "core/storage/testing/temp_dir.h"

namespace yosk::storage {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// A writer over a fake persist that records when each write starts and what
// it wrote, failing while `failing` is set.
class WriterTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  PreferenceMap values;
  std::vector<std::pair<std::chrono::milliseconds, std::string>> writes;
  bool failing = false;
  std::optional<async::Promise<void>> hold;  // keeps the next write in flight
  std::vector<std::string> reported;
  // Reads loop, so it must stay declared below it; write times count from here.
  async::MonoTime start = loop.now();
  // Declared last because its callbacks use the members above; it is also destroyed first, while
  // they still exist.
  CoalescingPreferencesWriter writer{
      [this] { return values; },
      [this](PreferenceMap snapshot) -> async::Future<void> {
        // Recorded before the outcome is known, so failed and held writes count too.
        writes.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(loop.now() - start),
                            testing::describeValues(snapshot));
        // Holds one write only: the future is taken before the reset, and later writes finish at
        // once. A held write ignores `failing`.
        if (hold) {
          auto f = hold->future();
          hold.reset();
          return f;
        }
        // The failure arrives through the future, so runBatch() meets it at its co_await and not
        // at the call.
        if (failing) return async::Future<void>::error(std::runtime_error("disk full"));
        return async::Future<void>::value();
      },
      [this](std::exception_ptr) { reported.push_back("reported"); }};

  // The value goes into the map first; the snapshot is taken when a batch starts, so one write can
  // carry many calls.
  async::Future<bool> set(const std::string& key, std::int64_t v) {
    values.set(key, v);
    return writer.schedule();
  }
  std::vector<std::chrono::milliseconds> writeTimes() const {
    std::vector<std::chrono::milliseconds> out;
    for (const auto& w : writes) out.push_back(w.first);
    return out;
  }
};

TEST_F(WriterTest, ABurstIsOneWriteAndAllItsFuturesAgree) {
  std::vector<async::Future<bool>> futures;
  for (int i = 0; i < 10; ++i) {
    futures.push_back(set("app.k" + std::to_string(i), i));
    loop.advance(2ms);
  }
  loop.advance(1s);
  // The tenth set comes at 18 ms, and 18 + 30 = 48.
  ASSERT_THAT(writeTimes(), ElementsAre(48ms));  // 30 ms after the last of the burst
  for (auto& f : futures) EXPECT_TRUE(f.get());
}

TEST_F(WriterTest, ALongBurstIsWrittenAfterAtMost250Milliseconds) {
  for (int i = 0; i < 30; ++i) {
    set("app.k", i);
    loop.advance(20ms);
  }
  loop.advance(1s);
  // Sets 20 ms apart keep pushing the 30 ms debounce back, so the latency timer fires at 250. The
  // set at 260 starts a new one, which fires at 510. The last set, at 580, is followed by quiet,
  // so the debounce fires at 610.
  EXPECT_THAT(writeTimes(), ElementsAre(250ms, 510ms, 610ms));
}

TEST_F(WriterTest, ChangesDuringAWriteGoInTheNextBatch) {
  hold.emplace();
  auto release = hold->future();  // unused; the writer holds the promise
  // A copy of the promise completes the same future, which lets the test end the write after the
  // fake has dropped `hold`.
  async::Promise<void> gate = *hold;
  auto first = set("app.a", 1);
  loop.advance(30ms);
  ASSERT_EQ(writes.size(), 1u);
  auto second = set("app.b", 2);
  loop.advance(300ms);  // the timers fire while the first is in flight
  EXPECT_EQ(writes.size(), 1u);
  gate.complete();
  // No time passes here: the rerun request made by the timers starts the second batch as soon as
  // the first ends.
  loop.runUntilIdle();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].second, "a=1 b=2");
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
}

TEST_F(WriterTest, FailuresBackOffAndASuccessResetsTheDelay) {
  failing = true;
  auto f = set("app.a", 1);
  loop.advance(30ms);
  // The future answers for its own batch, so it is false at the first failure although retries
  // follow.
  EXPECT_FALSE(f.get());
  loop.advance(1s + 2s + 4s);
  // The first write fails at 30 ms, and the waits of 1, 2 and 4 s add up to 1030, 3030 and 7030.
  EXPECT_THAT(writeTimes(), ElementsAre(30ms, 1030ms, 3030ms, 7030ms));
  EXPECT_EQ(reported.size(), 4u);
  failing = false;
  loop.advance(8s);
  ASSERT_EQ(writes.size(), 5u);
  EXPECT_EQ(writes.back().first, 15030ms);
  failing = true;
  set("app.b", 2);
  loop.advance(30ms + 1s);
  EXPECT_EQ(writes.back().first, 16060ms);  // back to one second
  EXPECT_EQ(CoalescingPreferencesWriter::retryDelay(6), 32s);
  EXPECT_EQ(CoalescingPreferencesWriter::retryDelay(7), 60s);
  // Far beyond the cap: the shift stays bounded, so the result is still the maximum.
  EXPECT_EQ(CoalescingPreferencesWriter::retryDelay(40), 60s);
}

TEST_F(WriterTest, FlushWritesNowAndRetriesAFailureOnceAndSaysWhetherItLanded) {
  set("app.a", 1);
  auto flushed = writer.flush();
  loop.runUntilIdle();
  // Written at 0 ms: flush() does not wait for the debounce that the set started.
  EXPECT_THAT(writeTimes(), ElementsAre(0ms));
  EXPECT_TRUE(flushed.get());

  failing = true;
  set("app.a", 2);
  loop.advance(30ms);
  ASSERT_EQ(writes.size(), 2u);  // failed; a retry is pending
  // Nothing is waiting, so this flush() takes over the pending retry, and returns after one
  // attempt even though its failure sets the next retry timer.
  auto retried = writer.flush();
  loop.runUntilIdle();
  EXPECT_EQ(writes.size(), 3u);  // one immediate retry
  ASSERT_TRUE(retried.isCompleted());
  EXPECT_FALSE(retried.get());

  failing = false;
  auto recovered = writer.flush();
  loop.runUntilIdle();
  EXPECT_TRUE(recovered.get());
  EXPECT_EQ(writes.size(), 4u);
  // With no change waiting and no retry pending, flush() only repeats the last result, so the
  // count stays at 4.
  auto idle = writer.flush();
  loop.runUntilIdle();
  EXPECT_TRUE(idle.get());
  EXPECT_EQ(writes.size(), 4u);
}

TEST_F(WriterTest, FlushWithPendingChangesThatFailWritesThenRetriesOnce) {
  failing = true;
  set("app.a", 1);
  auto flushed = writer.flush();
  loop.runUntilIdle();
  // The first write carries the change; its failure leaves a retry pending, which flush() forces
  // once before it gives up.
  EXPECT_EQ(writes.size(), 2u);
  EXPECT_FALSE(flushed.get());
}

class PreferencesStoreTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  testing::TempDir dir;
  testing::PreferencesLog log;

  // Opening is asynchronous, so the loop has to run before the result can be read.
  std::shared_ptr<DurableWindowsPreferencesStore> open(DurableFileReplace replace = DurableFileReplace()) {
    auto f = DurableWindowsPreferencesStore::open(dir.path(), std::move(replace));
    loop.runUntilIdle();
    return f.get();
  }
};

TEST_F(PreferencesStoreTest, ValuesSurviveReopeningAndOnlyPrefixedKeysAreListed) {
  {
    auto store = open();
    store->setValue("app.yosk.locale", std::string("vi"));
    store->setValue("other.key", true);
    store->setValue("app.list", std::vector<std::string>{"a", "b"});
    auto flushed = store->flush();
    loop.runUntilIdle();
    EXPECT_TRUE(flushed.get());
  }
  // The first store went out of scope with the block above, so these values come from the folder.
  auto store = open();
  EXPECT_EQ(testing::describeValues(store->getAll()), "yosk.locale=vi list=[list]");
  EXPECT_EQ(store->getAllWithParameters({"other."}).size(), 1u);
  EXPECT_EQ(store->primaryState(), PrimaryFileState::trusted);
}

TEST_F(PreferencesStoreTest, UnstorableValuesAreRefusedBeforeTheyReachTheFile) {
  auto store = open();
  EXPECT_THROW(store->setValue("app.x", std::nan("")), ArgumentError);
  EXPECT_THROW(store->setValue("app.x", std::string("\xff")), ArgumentError);
  // "\xc0\xaf" is an overlong form and so not valid UTF-8; one bad element refuses the whole list.
  EXPECT_THROW(store->setValue("app.x", std::vector<std::string>{"ok", "\xc0\xaf"}), ArgumentError);
  EXPECT_TRUE(store->getAll().empty());
}

TEST_F(PreferencesStoreTest, AFailedWriteIsLoggedAndFlushReportsIt) {
  bool fail = true;
  auto store = open(DurableFileReplace(SharingViolationRetryPolicy::forPlatform(), {},
                                       [&](const std::filesystem::path& from,
                                           const std::filesystem::path& to) {
                                         if (fail) throw FileSystemError("rename", from, ENOSPC);
                                         fileio::renameReplacing(from, to);
                                       }));
  auto written = store->setValue("app.a", std::int64_t{1});
  auto flushed = store->flush();
  // The clock does not move here, so both results are ready only if ENOSPC fails at once, without
  // a timed retry.
  loop.runUntilIdle();
  EXPECT_FALSE(written.get());
  EXPECT_FALSE(flushed.get());
  // One line per failed batch: the write of the change, then the one retry that flush() forces.
  EXPECT_THAT(log.take(), ElementsAre("E preferences not saved", "E preferences not saved"));
  EXPECT_TRUE(log.records().empty());
  fail = false;
  // Two batches in a row have failed, so the next retry is due after retryDelay(2), which is 2 s.
  loop.advance(2s);  // the backoff retry writes the values still in memory
  auto again = store->flush();
  loop.runUntilIdle();
  EXPECT_TRUE(again.get());
  EXPECT_THAT(testing::describeFolder(dir.path()), ElementsAre("P=a=1"));
}

TEST_F(PreferencesStoreTest, AStoreDroppedWhileItsWriteWaitsToRetryLetsTheWriteFinish) {
  // The next rename (the promotion on a first write, the rotation on a later
  // one) is refused once, so the write waits on a retry timer when the store goes.
  for (const bool rotates : {false, true}) {
    SCOPED_TRACE(rotates ? "rotation refused" : "promotion refused");
    testing::TempDir folder;
    // Shared with the rename callback by value, since the write goes on using that callback after
    // the store is gone.
    auto refuseNext = std::make_shared<bool>(false);
    auto store = [&] {  // the opening future holds the store too
      auto opened = DurableWindowsPreferencesStore::open(
          folder.path(), DurableFileReplace(SharingViolationRetryPolicy::forPlatform(), {},
                                            [refuseNext](const std::filesystem::path& from,
                                                         const std::filesystem::path& to) {
                                              // The exchange clears the flag as it reads it, so
                                              // the retry goes through.
                                              if (std::exchange(*refuseNext, false)) {
                                                throw FileSystemError("rename", from, EBUSY);
                                              }
                                              fileio::renameReplacing(from, to);
                                            }));
      loop.runUntilIdle();
      return opened.get();
    }();
    const std::weak_ptr<DurableWindowsPreferencesStore> weak = store;
    // A first write finds no file to rotate, so its first rename is the promotion; writing once
    // beforehand makes the rotation come first.
    if (rotates) {
      store->setValue("app.a", std::int64_t{1});
      auto first = store->flush();
      loop.runUntilIdle();
      ASSERT_TRUE(first.get());
    }
    *refuseNext = true;
    auto written = store->setValue("app.a", std::int64_t{2});
    loop.advance(30ms);
    ASSERT_FALSE(written.isCompleted());
    store.reset();
    // Proves that the waiting write does not keep the store alive, so what follows runs without
    // it.
    ASSERT_TRUE(weak.expired());
    loop.advance(1s);
    ASSERT_TRUE(written.isCompleted());
    EXPECT_TRUE(written.get());
    auto reopened = DurableWindowsPreferencesStore::open(folder.path());
    loop.runUntilIdle();
    EXPECT_EQ(testing::describeValues(reopened.get()->getAll()), "a=2");
  }
}

TEST_F(PreferencesStoreTest, SharedPreferencesReadsAndWritesThroughTheInstalledStore) {
  // Needs a process without an installed store, which the cleanup at the end of this test
  // restores.
  EXPECT_THROW(SharedPreferences::getInstance(), StateError);
  auto store = open();
  store->setValue("app.count", std::int64_t{3});
  PreferencesStorePlatform::setInstance(store);
  auto prefs = SharedPreferences::getInstance();
  // The caller's key has no prefix; it finds the value stored above as "app.count".
  EXPECT_EQ(prefs->getInt("count"), 3);
  EXPECT_EQ(prefs->getString("count"), std::nullopt);  // another type
  auto saved = prefs->setString("yosk.locale", "en");
  prefs->setDouble("gain", 1.5);
  prefs->remove("count");
  EXPECT_EQ(prefs->getString("yosk.locale"), "en");
  EXPECT_EQ(prefs->getKeys(), (std::set<std::string>{"gain", "yosk.locale"}));
  EXPECT_THROW(prefs->setDouble("bad", INFINITY), ArgumentError);
  EXPECT_FALSE(prefs->containsKey("bad"));
  loop.advance(1s);
  EXPECT_TRUE(saved.get());
  // The changes are written together in their final state, so the removed count never shows up in
  // the file.
  EXPECT_THAT(testing::describeFolder(dir.path()), ElementsAre("P=yosk.locale=en gain=1.500000"));
  // The installed store and the instance outlive the fixture, so both are cleared for later tests.
  PreferencesStorePlatform::setInstance(nullptr);
  SharedPreferences::resetInstance();
}

}  // namespace
}  // namespace yosk::storage
