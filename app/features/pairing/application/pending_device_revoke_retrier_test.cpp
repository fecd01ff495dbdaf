/*
 * Runs the retrier on a manual event loop, over an in-memory store and a scripted sender, so hours
 * of waiting pass at once and each send is stamped with loop time. start() builds a container
 * around these fakes and reads the retrier from its provider; schedule() and pass() then drain the
 * loop, after which a test checks `sent`, the stored records and the log. Loop, store and log sink
 * belong to the fixture, not the container, so a test can reset the container and start again over
 * the same state. Every send is recorded before it is answered.
 */
#include "features/pairing/application/pending_device_revoke_retrier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "core/async/manual_event_loop.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/time/app_minute_tick.h"
#include "core/time/testing/fake_app_lifecycle.h"
#include "core/utils/errors.h"

namespace yosk::pairing {
namespace {

using network::PendingDeviceRevoke;
using std::chrono::seconds;

constexpr const char* kToken = "dev_secret-token-of-the-device";

// Answers with futures that are already completed, so a store step never leaves a pass waiting;
// only a held send does. Records keep insertion order, which is the order the tests expect sends
// in.
class MemoryStore : public network::PendingDeviceRevokeStore {
 public:
  async::Future<std::vector<PendingDeviceRevoke>> readAll() override {
    ++reads;
    if (failRead) return async::Future<std::vector<PendingDeviceRevoke>>::error(StateError("storage is locked"));
    return async::Future<std::vector<PendingDeviceRevoke>>::value(records);
  }
  async::Future<void> put(PendingDeviceRevoke record) override {
    // The failure comes before any change, so a record whose update fails keeps its old attempts
    // count and stays pending.
    if (failWrites) return async::Future<void>::error(StateError("storage is full"));
    // Erasing first keeps one record per device id. The updated record moves to the back: with d1
    // and d2 stored, putting d1 again leaves d2, d1.
    std::erase_if(records, [&](const auto& r) { return r.deviceId() == record.deviceId(); });
    records.push_back(std::move(record));
    return async::Future<void>::value();
  }
  async::Future<void> remove(std::string deviceId) override {
    if (failWrites) return async::Future<void>::error(StateError("storage is full"));
    std::erase_if(records, [&](const auto& r) { return r.deviceId() == deviceId; });
    return async::Future<void>::value();
  }
  std::optional<PendingDeviceRevoke> find(const std::string& deviceId) const {
    for (const auto& r : records) {
      if (r.deviceId() == deviceId) return r;
    }
    return std::nullopt;
  }

  std::vector<PendingDeviceRevoke> records;
  bool failRead = false;
  bool failWrites = false;
  int reads = 0;
};

// What the sender answers; `hold` keeps the call open until released.
struct SendScript {
  // Called once per send, so each failed send gets its own exception. `hold` is checked first and
  // wins over it.
  std::function<std::exception_ptr()> failure;  // null: success
  bool hold = false;
};

class RetrierTest : public ::testing::Test {
 protected:
  RetrierTest() {
    logger = std::make_shared<logging::AppLogger>(logging::singleDeviceProcessProvenance(),
                                                  std::vector<std::shared_ptr<logging::LogSink>>{sink});
  }

  // The container goes first, so that anything logged during disposal is checked too. Lines
  // already taken by takeLog() are no longer in the sink; the tests compare those in full.
  ~RetrierTest() override {
    container.reset();
    for (const auto& r : sink->records) {
      EXPECT_EQ(r.message.find(kToken), std::string::npos) << r.message;
      // `*r.error` is read only when the check fails, and that takes an error text holding the
      // token, so it is never empty there.
      EXPECT_EQ(r.error.value_or("").find(kToken), std::string::npos) << *r.error;
    }
  }

  // `lifecycle` may stay null for tests that do not read the lifecycle provider; the retrier
  // itself is built without it.
  void start(std::shared_ptr<time::AppLifecycle> lifecycle = nullptr) {
    network::PendingDeviceRevokeSender sender = [this](const PendingDeviceRevoke& entry) -> async::Future<void> {
      sent.push_back({entry.deviceId(), loop.now()});
      EXPECT_EQ(entry.token(), kToken);
      // A deque keeps references to its earlier promises valid as new ones are added. Tests
      // release the oldest call through held.front() and the newest through held.back().
      if (script.hold) return held.emplace_back().future();
      if (script.failure) return async::Future<void>::error(script.failure());
      return async::Future<void>::value();
    };
    container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        network::pendingDeviceRevokeStoreProvider.overrideWithValue(
            std::static_pointer_cast<network::PendingDeviceRevokeStore>(store)),
        network::pendingDeviceRevokeSenderProvider.overrideWithValue(sender),
        logging::deviceRuntimeLoggerProvider.overrideWithValue(logger->scoped(logging::singleDeviceProcessProvenance())),
        time::appLifecycleProvider.overrideWithValue(lifecycle),
    });
    // This second owner keeps the retrier alive after container.reset(), so a test can still ask a
    // disposed retrier for its state.
    retrier = container->read(pendingDeviceRevokeRetrierProvider);
  }

  // The age counts back from the loop's wall clock, not the machine's, so the age limit can be
  // tested to the second.
  PendingDeviceRevoke entry(const std::string& id, int attempts = 0, async::Duration age = seconds(1)) {
    const auto at = std::chrono::time_point_cast<std::chrono::microseconds>(loop.wallNow() - age);
    return PendingDeviceRevoke(id, kToken, at, attempts);
  }

  // The future must complete once the timer is armed, without waiting for it to fire, and must not
  // carry an error even when the store cannot be read. ASSERT_TRUE leaves only this helper on
  // failure, not the calling test.
  void schedule() {
    auto f = retrier->scheduleRetry();
    loop.runUntilIdle();
    ASSERT_TRUE(f.isCompleted());
    EXPECT_FALSE(f.hasError());
  }
  void pass() {
    auto f = retrier->retryNow();
    loop.runUntilIdle();
    ASSERT_TRUE(f.isCompleted());
    EXPECT_FALSE(f.hasError());
  }
  // Messages logged under the retrier's tag, at warn level, since the last call.
  std::vector<std::string> takeLog() {
    std::vector<std::string> out;
    for (const auto& r : sink->records) {
      EXPECT_EQ(r.tag, PendingDeviceRevokeRetrier::kLogTag);
      EXPECT_EQ(r.level, logging::LogLevel::warn);
      out.push_back(r.message + (r.error ? " | " + *r.error : ""));
    }
    sink->records.clear();
    return out;
  }

  // Declared first so that it is destroyed last, after the container and the retrier whose timer
  // runs on it.
  async::ManualEventLoop loop;
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger;
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  SendScript script;
  std::deque<async::Promise<void>> held;
  std::vector<std::pair<std::string, async::MonoTime>> sent;
  std::unique_ptr<di::ProviderContainer> container;
  std::shared_ptr<PendingDeviceRevokeRetrier> retrier;
};

std::exception_ptr unavailable() {
  return std::make_exception_ptr(ConnectError(ConnectCode::unavailable, "service unavailable"));
}

// Walks one entry through its whole life: 30 s at count 0, 120 s at 1, 600 s at 2, then 3,600 s at
// counts 3 to 9. That adds up to 25,950 s, a little over seven hours, so the seven-day limit plays
// no part and only the attempts count can end it.
TEST_F(RetrierTest, NetworkFailuresSlowDownAndGiveUpAtTheTenthFailedRetry) {
  store->records = {entry("d1")};
  script.failure = unavailable;
  start();
  const auto t0 = loop.now();
  schedule();

  const std::vector<int> expectedGaps{30, 120, 600, 3600, 3600, 3600, 3600, 3600, 3600, 3600};
  auto last = t0;
  for (std::size_t i = 0; i < expectedGaps.size(); ++i) {
    ASSERT_TRUE(retrier->isTimerArmed()) << "retry " << i + 1;
    // Stopping one second short and then stepping that second pins the delay from both sides: an
    // early send fails the first check, a late one the second.
    loop.advance(seconds(expectedGaps[i]) - seconds(1));
    ASSERT_EQ(sent.size(), i) << "retry " << i + 1 << " came early";
    loop.advance(seconds(1));
    ASSERT_EQ(sent.size(), i + 1) << "retry " << i + 1 << " did not come";
    EXPECT_EQ(sent.back().second - last, seconds(expectedGaps[i]));
    last = sent.back().second;
    // After the tenth failure the entry is removed instead of stored with a count of 10, so there
    // is no record to look at.
    if (i + 1 < expectedGaps.size()) {
      ASSERT_TRUE(store->find("d1"));
      EXPECT_EQ(store->find("d1")->attempts(), static_cast<int>(i) + 1);
      EXPECT_EQ(store->find("d1")->token(), kToken);
    }
  }
  EXPECT_FALSE(store->find("d1"));
  EXPECT_FALSE(retrier->isTimerArmed());
  EXPECT_EQ(takeLog(), std::vector<std::string>{"pending revoke of d1 gave up after 10 attempts"});
  // Ten hours is well beyond the longest delay, so a timer left armed by mistake would show up as
  // an eleventh send.
  loop.advance(std::chrono::hours(10));
  EXPECT_EQ(sent.size(), expectedGaps.size());
}

TEST_F(RetrierTest, TimerDelayFollowsTheSmallestAttemptsCount) {
  struct Case {
    std::vector<int> attempts;
    int delaySeconds;
  };
  // The mixed cases tell the smallest count apart from the first or the largest: {5, 1, 3} waits
  // 120 s because of the 1, where the first entry's 5 would give 3,600 s.
  const std::vector<Case> cases{
      {{0}, 30}, {{1}, 120}, {{2}, 600}, {{3}, 3600}, {{9}, 3600}, {{0, 4}, 30}, {{4, 2}, 600}, {{5, 1, 3}, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("first attempts " + std::to_string(c.attempts.front()) + ", delay " + std::to_string(c.delaySeconds));
    store->records.clear();
    for (std::size_t i = 0; i < c.attempts.size(); ++i) {
      store->records.push_back(entry("d" + std::to_string(i), c.attempts[i]));
    }
    sent.clear();
    start();
    schedule();
    loop.advance(seconds(c.delaySeconds) - seconds(1));
    EXPECT_TRUE(sent.empty());
    loop.advance(seconds(1));
    // The smallest count sets only the delay; the pass then sends every entry. With {0, 4} both go
    // out after 30 s.
    EXPECT_EQ(sent.size(), c.attempts.size());
    EXPECT_TRUE(store->records.empty());
    container.reset();
  }
}

// An entry is kept, with its count raised, when a later try may get through: unavailable, deadline
// exceeded, internal, unknown or a time-out. Other answers remove it, and only a refusal for lack
// of permission logs a line. Starting at count 2 shows the step to 3 while staying clear of the
// limit of 10.
TEST_F(RetrierTest, EachAnswerDecidesWhatHappensToTheEntry) {
  struct Case {
    const char* name;
    std::function<std::exception_ptr()> failure;
    bool kept;
    std::vector<std::string> log;
  };
  auto connect = [](ConnectCode code) {
    // The code is captured by value because the returned function runs long after connect() has
    // returned.
    return [code] { return std::make_exception_ptr(ConnectError(code, "refused")); };
  };
  const std::vector<Case> cases{
      {"success", nullptr, false, {}},
      {"permission denied", connect(ConnectCode::permissionDenied), false,
       {"pending revoke of d1 was refused; a management revoke is needed"}},
      {"not found", connect(ConnectCode::notFound), false, {}},
      {"unauthenticated", connect(ConnectCode::unauthenticated), false, {}},
      {"unavailable", connect(ConnectCode::unavailable), true, {}},
      {"deadline exceeded", connect(ConnectCode::deadlineExceeded), true, {}},
      {"internal", connect(ConnectCode::internal), true, {}},
      {"unknown", connect(ConnectCode::unknown), true, {}},
      {"send time-out", [] { return std::make_exception_ptr(TimeoutError()); }, true, {}},
      {"not a transport fault", [] { return std::make_exception_ptr(StateError("broken")); }, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store->records = {entry("d1", 2)};
    script.failure = c.failure;
    sent.clear();
    start();
    pass();
    EXPECT_EQ(sent.size(), 1u);
    if (c.kept) {
      ASSERT_TRUE(store->find("d1"));
      EXPECT_EQ(store->find("d1")->attempts(), 3);
    } else {
      EXPECT_FALSE(store->find("d1"));
    }
    EXPECT_EQ(takeLog(), c.log);
    container.reset();
  }
}

// The limit is exclusive: an entry of exactly 168 hours is still sent, and one second more drops
// it. The loop's clock stands still between entry() and the pass, which keeps "edge" exactly on
// the limit.
TEST_F(RetrierTest, AnEntryOlderThanSevenDaysIsDroppedWithoutACall) {
  store->records = {entry("old", 0, std::chrono::hours(24 * 7) + seconds(1)),
                    entry("edge", 0, std::chrono::hours(24 * 7)), entry("young", 3)};
  start();
  pass();
  std::vector<std::string> ids;
  for (const auto& s : sent) ids.push_back(s.first);
  EXPECT_EQ(ids, (std::vector<std::string>{"edge", "young"}));
  EXPECT_TRUE(store->records.empty());
  EXPECT_EQ(takeLog(), std::vector<std::string>{"pending revoke of old expired unconfirmed"});
}

TEST_F(RetrierTest, NothingPendingArmsNoTimer) {
  start();
  schedule();
  EXPECT_FALSE(retrier->isTimerArmed());
  loop.advance(std::chrono::hours(2));
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(takeLog().empty());
}

// A failed read gives one log line per call, here one from schedule() and one from pass(), and
// arms no timer. A failed write does not end the pass: d1 cannot be stored, yet d2 is still sent.
// Both records remain in the store, so the last schedule() finds work and arms the timer.
TEST_F(RetrierTest, StorageFailuresAreReportedAndNeverStopTheRetrier) {
  store->records = {entry("d1"), entry("d2")};
  store->failRead = true;
  start();
  schedule();
  EXPECT_FALSE(retrier->isTimerArmed());
  pass();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"pending device revokes could not be read | storage is locked",
                                                 "pending device revokes could not be read | storage is locked"}));

  store->failRead = false;
  store->failWrites = true;
  script.failure = unavailable;
  pass();
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"pending revoke of d1 could not be stored | storage is full",
                                                 "pending revoke of d2 could not be stored | storage is full"}));

  store->failWrites = false;
  schedule();
  EXPECT_TRUE(retrier->isTimerArmed());
}

TEST_F(RetrierTest, CallersDuringAPassShareItAndOneTimerAtATime) {
  store->records = {entry("d1"), entry("d2")};
  script.hold = true;
  start();
  auto first = retrier->retryNow();
  loop.runUntilIdle();
  auto second = retrier->retryNow();
  EXPECT_TRUE(second.isSameAs(first));
  ASSERT_EQ(sent.size(), 1u);  // one entry at a time
  held.front().complete();
  loop.runUntilIdle();
  ASSERT_EQ(sent.size(), 2u);
  held.back().complete();
  loop.runUntilIdle();
  EXPECT_TRUE(first.isCompleted());
  EXPECT_TRUE(store->records.empty());

  // A new pass once the last one ended.
  store->records = {entry("d3")};
  auto third = retrier->retryNow();
  EXPECT_FALSE(third.isSameAs(first));
  loop.runUntilIdle();
  held.back().complete();
  loop.runUntilIdle();
  EXPECT_TRUE(third.isCompleted());

  // A second scheduleRetry keeps the armed timer's due time.
  store->records = {entry("d4")};
  script.hold = false;
  schedule();
  loop.advance(seconds(20));
  schedule();
  loop.advance(seconds(10));
  // d1, d2 and d3 made three sends. The timer armed at 0 s fires at 30 s and sends d4; had the
  // call at 20 s restarted it, d4 would wait until 50 s and the count would still be 3.
  EXPECT_EQ(sent.size(), 4u);
}

TEST_F(RetrierTest, DisposalCancelsTheTimerAndStopsAPassBeforeItsNextEntry) {
  store->records = {entry("d1"), entry("d2")};
  script.hold = true;
  start();
  auto passing = retrier->retryNow();
  loop.runUntilIdle();
  ASSERT_EQ(sent.size(), 1u);
  container.reset();  // disposes the retrier
  EXPECT_TRUE(retrier->isDisposed());
  // The call was already out when the retrier was disposed, so its answer still counts: d1 is
  // removed, while d2 is neither sent nor touched.
  held.front().complete();
  loop.runUntilIdle();
  EXPECT_TRUE(passing.isCompleted());
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(store->records.size(), 1u);

  // d2 is still pending here, so only the disposal explains why no timer is armed.
  auto scheduling = retrier->scheduleRetry();
  loop.runUntilIdle();
  EXPECT_FALSE(retrier->isTimerArmed());

  // A timer armed before disposal never fires.
  store->records = {entry("d5")};
  script.hold = false;
  start();
  schedule();
  ASSERT_TRUE(retrier->isTimerArmed());
  container.reset();
  EXPECT_FALSE(retrier->isTimerArmed());
  loop.advance(std::chrono::hours(2));
  // The one send is d1's from the first half; `sent` is not cleared in between.
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(RetrierTest, TheLifecycleRunsAPassWhenBuiltAndOnEveryResume) {
  auto lifecycle = std::make_shared<time::testing::FakeAppLifecycle>();
  store->records = {entry("d1")};
  script.failure = unavailable;
  start(lifecycle);
  container->read(pendingDeviceRevokeLifecycleProvider);
  loop.runUntilIdle();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(retrier->isTimerArmed());  // attempts 1: 120 s

  // Leaving the resumed state must not send anything; only coming back to it does.
  loop.advance(seconds(50));
  lifecycle->set(time::AppLifecycleState::hidden);
  loop.runUntilIdle();
  EXPECT_EQ(sent.size(), 1u);
  lifecycle->set(time::AppLifecycleState::resumed);
  loop.runUntilIdle();
  EXPECT_EQ(sent.size(), 2u);  // at once, beside the armed timer
  EXPECT_EQ(store->find("d1")->attempts(), 2);

  // 50 s plus 70 s reaches the 120 s set at the build. The pass on resume raised the count to 2
  // but did not push that timer back to a 600 s delay.
  loop.advance(seconds(70));  // the first timer, armed at the build
  EXPECT_EQ(sent.size(), 3u);

  script.failure = nullptr;
  // Coming back from inactive counts as a resume just as coming back from hidden does.
  lifecycle->set(time::AppLifecycleState::inactive);
  lifecycle->set(time::AppLifecycleState::resumed);
  loop.runUntilIdle();
  EXPECT_EQ(sent.size(), 4u);
  EXPECT_TRUE(store->records.empty());
  EXPECT_TRUE(lifecycle->hasListener());
  container.reset();
  EXPECT_FALSE(lifecycle->hasListener());
}

}  // namespace
}  // namespace yosk::pairing
