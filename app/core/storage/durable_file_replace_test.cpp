/*
 * Drives DurableFileReplace and SerializedStorageMutation against a real temporary folder, with
 * time taken from a manual event loop so that retry waits cost no real time. File-system failures
 * are produced by passing a rename callback that throws a chosen error or does the real rename,
 * which lets each test decide where a replacement breaks. The checks then read the target, the
 * backup and the list of temporaries back from disk. The last test swaps files for a list of
 * events and a promise that holds the first job open.
 */
#include "core/storage/durable_file_replace.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/storage/serialized_storage_mutation.h"
#include "core/storage/testing/temp_dir.h"

namespace yosk::storage {
namespace {

using async::testing::settle;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

std::string readText(const fs::path& p) {
  const Bytes b = fileio::readAllBytes(p);
  return std::string(b.begin(), b.end());
}

// Deletes an earlier file of that name before writing, so the file holds the given text and
// nothing else. The length comes from size(), so a zero byte inside the text would be written too.
void writeText(const fs::path& p, const std::string& text) {
  fileio::removeIfExists(p);
  fileio::writeNewFileSynced(p, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                             0644);
}

std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.filename().string());
  return out;
}

// Failures to inject, attempt by attempt: an errno, kNoCode (a file-system
// failure without one), kOther (not a file-system failure) or 0 (success).
constexpr int kNoCode = -1;
constexpr int kOther = -2;

// One row of the retry table. An attempt past the end of failures succeeds, so an empty list means
// success at once. elapsed is loop time from the call to its completion, the sum of the waits
// between attempts.
struct RetryCase {
  const char* name;
  std::vector<int> failures;
  bool succeeds;
  int attempts;
  std::chrono::milliseconds elapsed;
};

// GoogleTest finds this overload by argument type and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class RetryTest : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryTest, FollowsThePolicy) {
  const RetryCase& c = GetParam();
  async::ManualEventLoop loop;
  int attempts = 0;
  DurableFileReplace replace(SharingViolationRetryPolicy::forPlatform(), {},
                             [&](const fs::path& from, const fs::path&) {
                               // attempts still holds the number of earlier calls here, so it
                               // indexes this call's failure: with {EBUSY, EBUSY} the calls see
                               // EBUSY, EBUSY and then 0.
                               const int code = attempts < static_cast<int>(c.failures.size())
                                                    ? c.failures[attempts]
                                                    : 0;
                               ++attempts;
                               if (code == kOther) throw std::runtime_error("not a file failure");
                               if (code == kNoCode) throw FileSystemError("rename", from, std::nullopt);
                               if (code != 0) throw FileSystemError("rename", from, code);
                             });
  const auto start = loop.now();
  auto done = replace.renameWithRetry("a", "b");
  auto finished = loop.now();
  // Records the moment of completion. Reading the clock after the advance below would give 5s for
  // every case.
  done.whenComplete([&] { finished = loop.now(); });
  // Must exceed the longest case, 900ms, or the future would still be pending at the assertion.
  loop.advance(5s);
  ASSERT_TRUE(done.isCompleted());
  EXPECT_EQ(!done.hasError(), c.succeeds);
  done.errorPtr();
  EXPECT_EQ(attempts, c.attempts);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(finished - start), c.elapsed);
}

// The wait grows by 20ms an attempt, so two busy failures cost 20 + 40 = 60ms, and nine waits cost
// 20 * (1 + ... + 9) = 900ms. The busy list has 12 entries, more than the 10 attempts allowed, so
// that it is the limit that ends the run and not a success.
INSTANTIATE_TEST_SUITE_P(
    Policy, RetryTest,
    ::testing::Values(
        RetryCase{"busy_twice_then_ok", {EBUSY, EBUSY}, true, 3, 60ms},
        RetryCase{"text_busy_once", {ETXTBSY}, true, 2, 20ms},
        RetryCase{"not_found_fails_at_once", {ENOENT}, false, 1, 0ms},
        RetryCase{"access_denied_fails_at_once", {EACCES}, false, 1, 0ms},
        RetryCase{"no_os_code_fails_at_once", {kNoCode}, false, 1, 0ms},
        RetryCase{"other_failure_fails_at_once", {kOther}, false, 1, 0ms},
        RetryCase{"ten_busy_fail_after_nine_waits",
                  std::vector<int>(12, EBUSY), false, 10, 900ms},
        RetryCase{"ok_at_once", {}, true, 1, 0ms}));

TEST(RetryPolicyTest, PlatformPolicyAndDelays) {
  const auto p = SharingViolationRetryPolicy::forPlatform();
  EXPECT_TRUE(p.retries(EBUSY));
  EXPECT_TRUE(p.retries(ETXTBSY));
  EXPECT_FALSE(p.retries(EACCES));
  EXPECT_FALSE(p.retries(EIO));
  EXPECT_EQ(p.maxAttempts, 10);
  EXPECT_EQ(p.delayAfter(1), 20ms);
  EXPECT_EQ(p.delayAfter(9), 180ms);
  // Twelve steps of 20ms would be 240ms; the delay is capped at 200ms.
  EXPECT_EQ(p.delayAfter(12), 200ms);
}

// target and backup are built from dir, so dir has to stay declared before them. The folder "sub"
// is not created here, which leaves its creation to the code under test.
class DurableReplaceTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  TempDir dir;
  fs::path target = dir / "sub" / "prefs.json";
  fs::path backup = dir / "sub" / "prefs.json.bak";
};

TEST_F(DurableReplaceTest, ReplaceCreatesFoldersLeavesNoTemporaryAndAppliesTheMode) {
  DurableFileReplace replace(SharingViolationRetryPolicy::forPlatform(), {}, {}, 0600);
  settle(loop, replace.replace(target, "one"));
  // The second write goes over an existing file, so the mode checked below is that of a replaced
  // file and not just of a first one.
  settle(loop, replace.replaceBytes(target, Bytes{'t', 'w', 'o'}));
  EXPECT_EQ(readText(target), "two");
  EXPECT_TRUE(DurableFileReplace::temporariesOf(target).empty());
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DurableReplaceTest, FailedPromotionDeletesTheTemporaryAndKeepsTheTarget) {
  DurableFileReplace ok;
  settle(loop, ok.replace(target, "old"));
  DurableFileReplace failing(SharingViolationRetryPolicy::forPlatform(), {},
                             [](const fs::path& from, const fs::path&) {
                               throw FileSystemError("rename", from, EIO);
                             });
  // EIO is not a retried code, so the failure needs no clock advance, and running the loop until
  // idle is enough to deliver it.
  auto f = failing.replace(target, "new");
  loop.runUntilIdle();
  EXPECT_THROW(f.get(), FileSystemError);
  EXPECT_EQ(readText(target), "old");
  EXPECT_TRUE(DurableFileReplace::temporariesOf(target).empty());
}

TEST_F(DurableReplaceTest, KeepingBackupRotatesSkipsOrFails) {
  DurableFileReplace replace;
  // Rotation is asked for, but there is no target yet to move to the backup name, hence skipped.
  EXPECT_EQ(settle(loop, replace.replaceKeepingBackup(target, backup, "1", true)), BackupRotation::skipped);
  EXPECT_EQ(readText(target), "1");
  EXPECT_FALSE(fileio::exists(backup));
  EXPECT_EQ(settle(loop, replace.replaceKeepingBackup(target, backup, "2", true)), BackupRotation::rotated);
  EXPECT_EQ(readText(backup), "1");
  EXPECT_EQ(settle(loop, replace.replaceKeepingBackup(target, backup, "3", false)), BackupRotation::skipped);
  EXPECT_EQ(readText(target), "3");
  EXPECT_EQ(readText(backup), "1");

  // The rotation's rename fails for good: the old backup stays, the target is replaced.
  DurableFileReplace noBackup(SharingViolationRetryPolicy::forPlatform(), {},
                              [&](const fs::path& from, const fs::path& to) {
                                // Fails only the rename onto the backup. The rename that promotes
                                // the temporary takes the real path, so the two outcomes can be
                                // told apart.
                                if (to == backup) throw FileSystemError("rename", from, EIO);
                                fileio::renameReplacing(from, to);
                              });
  EXPECT_EQ(settle(loop, noBackup.replaceKeepingBackup(target, backup, "4", true)), BackupRotation::failed);
  EXPECT_EQ(readText(target), "4");
  EXPECT_EQ(readText(backup), "1");
  EXPECT_TRUE(DurableFileReplace::temporariesOf(target).empty());
}

TEST_F(DurableReplaceTest, TemporariesAreTheTargetsOwnNewestFirst) {
  fileio::createDirectories(target.parent_path());
  // Holds near misses beside the real temporaries: the backup's own temporary, a longer name that
  // merely ends alike, and the target itself. A name whose time part is not a number still counts,
  // but sorts last.
  for (const char* name : {"prefs.json.tmp.100-1", "prefs.json.tmp.300-2", "prefs.json.tmp.abc-3",
                           "prefs.json.tmp.200-9", "prefs.json.bak.tmp.999-1",
                           "xprefs.json.tmp.999-1", "prefs.json"}) {
    writeText(target.parent_path() / name, "x");
  }
  // A folder with a matching name and the highest number would come first if folders were listed.
  fs::create_directory(target.parent_path() / "prefs.json.tmp.900-1");
  EXPECT_THAT(names(DurableFileReplace::temporariesOf(target)),
              ::testing::ElementsAre("prefs.json.tmp.300-2", "prefs.json.tmp.200-9",
                                     "prefs.json.tmp.100-1", "prefs.json.tmp.abc-3"));
  DurableFileReplace::sweepStaleTemporaries(target);
  EXPECT_TRUE(DurableFileReplace::temporariesOf(target).empty());
  // Sweeping one target must leave the temporaries of its backup alone.
  EXPECT_TRUE(fileio::exists(target.parent_path() / "prefs.json.bak.tmp.999-1"));
  EXPECT_TRUE(DurableFileReplace::temporariesOf(dir / "missing" / "x").empty());
}

TEST_F(DurableReplaceTest, TemporaryNamesCarryTimeAndSequence) {
  const auto t = loop.wallNow();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  // Both names are made from the same instant, so only the sequence number can keep them apart.
  const auto a = fileio::temporaryPathFor(target, t).filename().string();
  const auto b = fileio::temporaryPathFor(target, t).filename().string();
  const std::string prefix = "prefs.json.tmp." + std::to_string(micros) + "-";
  EXPECT_TRUE(a.starts_with(prefix)) << a;
  EXPECT_NE(a, b);
  // Compares the two numbers with each other, not with fixed values, because earlier calls in the
  // same process may have advanced the sequence.
  EXPECT_EQ(std::stoll(b.substr(prefix.size())), std::stoll(a.substr(prefix.size())) + 1);
}

TEST(SerializedStorageMutationTest, RunsInOrderAndAFailureStopsOnlyItsCaller) {
  async::ManualEventLoop loop;
  SerializedStorageMutation mutation;
  std::vector<std::string> events;
  async::Promise<void> gate;
  // The future returned by the first job stays pending until gate completes. That keeps the job
  // unfinished and must hold back the other two, although they are already queued.
  auto first = mutation.run([&] {
    events.push_back("first starts");
    return gate.future().then([&] { events.push_back("first ends"); });
  });
  auto failing = mutation.run([&]() -> async::Future<void> {
    events.push_back("second");
    return async::Future<void>::error(std::runtime_error("disk full"));
  });
  // A job may also return a plain value; run still hands back a future for it.
  auto third = mutation.run([&] {
    events.push_back("third");
    return 3;
  });
  loop.runUntilIdle();
  // Going idle with one event shows that the queue waits for the job's future, not just for its
  // function to return.
  EXPECT_EQ(events, std::vector<std::string>{"first starts"});
  gate.complete();
  loop.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"first starts", "first ends", "second", "third"}));
  EXPECT_FALSE(first.hasError());
  EXPECT_THROW(failing.get(), std::runtime_error);
  EXPECT_EQ(third.get(), 3);
}

}  // namespace
}  // namespace yosk::storage
