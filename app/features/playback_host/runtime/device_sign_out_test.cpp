/*
 * Tests the sign-out sequence and the service revocation separately, both on an event loop whose
 * clock is moved by hand, so the second-long limits cost no real waiting. SignOutRig supplies fake
 * steps that all append to one list, and a test then compares order, arguments and virtual time
 * together. The revocation tests hand in the service call as a lambda and look at what an
 * in-memory store holds afterwards. Log summaries show which failures were swallowed.
 */
#include "features/playback_host/runtime/device_sign_out.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/utils/errors.h"
#include "features/playback_host/runtime/sign_out_revocation.h"
#include "features/playback_host/runtime/testing/runtime_test_doubles.h"

namespace yosk::playback_host {
namespace {

using ::testing::ElementsAre;
using async::testing::settle;
using async::testing::settleError;
using namespace std::chrono_literals;

// Steps that record "<step> <args> @<seconds>" and answer as configured.
class SignOutRig {
 public:
  SignOutRig() { logger->addSink(sink); }

  // The lambdas capture the rig and read its fields when a step is called, so the rig must outlive
  // the run, and a test sets the fields before calling run().
  DeviceSignOutSteps steps() {
    DeviceSignOutSteps s;
    s.pairedDeviceId = [this] {
      note("pairing");
      return async::Future<std::optional<std::string>>::value(pairedId);
    };
    s.currentToken = [this] {
      note("token");
      return token;
    };
    s.haltPlayback = [this] { return step("halt", haltNeverEnds); };
    s.revoke = [this](const std::string& id, std::optional<std::string> t) {
      // A missing token is written as "-", which keeps a revocation made without a token apart
      // from one that was never made.
      note("revoke " + id + " " + t.value_or("-"));
      return async::Future<bool>::value(revoked);
    };
    s.clearConsent = [this](const std::string& id) { return step("consent " + id, false, "consent"); };
    s.discardReports = [this] { return step("reports", false, "reports"); };
    s.discardHealthDiagnostics = [this] { return step("health", healthNeverEnds, "health"); };
    s.clearPairing = [this] { return step("clearPairing", false, "clearPairing"); };
    s.clearToken = [this] { return step("clearToken", false, "clearToken"); };
    s.scheduleRevokeRetry = [this] { return step("retry", false, "retry"); };
    return s;
  }

  async::Future<bool> run() { return runDeviceSignOut(steps(), logger->scoped(logging::LogProvenance::host("h"))); }

  std::vector<std::string> warnings() const { return sink->summaries(); }

  async::ManualEventLoop loop;
  std::optional<std::string> pairedId = "d1";
  std::optional<std::string> token = "tok";
  bool revoked = true;
  bool haltNeverEnds = false;
  bool healthNeverEnds = false;
  // Holds the third argument of step(), not the recorded text: the consent step is noted as
  // "consent d1" but fails under "consent".
  std::set<std::string> failing;
  std::vector<std::string> seen;
  // Owns the promises of steps that never end, so that a test can still complete them.
  std::vector<async::Promise<void>> hanging;
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("h"));
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();

 private:
  void note(const std::string& what) {
    // Whole seconds since the rig was built, with fractions cut off; tests that need finer bounds
    // advance the loop in milliseconds.
    const auto at = std::chrono::duration_cast<std::chrono::seconds>(loop.now().time_since_epoch()).count() - start_;
    seen.push_back(what + " @" + std::to_string(at));
  }
  async::Future<void> step(const std::string& what, bool never, const std::string& name = "") {
    // Noted before the outcome is chosen, so a step that hangs or fails still shows up in the
    // list.
    note(what);
    if (never) {
      hanging.emplace_back();
      return hanging.back().future();
    }
    if (failing.count(name)) return async::Future<void>::error(StateError(name + " failed"));
    return async::Future<void>::value();
  }
  // Must stay declared after loop, because members are initialised in declaration order and this
  // reads the loop's clock.
  std::int64_t start_ = std::chrono::duration_cast<std::chrono::seconds>(loop.now().time_since_epoch()).count();
};

TEST(DeviceSignOut, RunsItsStepsInOrderReadingTheTokenFirst) {
  SignOutRig rig;
  EXPECT_TRUE(settle(rig.loop, rig.run()));
  EXPECT_THAT(rig.seen, ElementsAre("pairing @0", "token @0", "halt @0", "revoke d1 tok @0", "consent d1 @0",
                                    "reports @0", "health @0", "clearPairing @0", "clearToken @0"));
  EXPECT_TRUE(rig.warnings().empty());
}

// Revoke and consent both need a device id, so both drop out; the answer is still true and
// therefore no retry is scheduled.
TEST(DeviceSignOut, WithoutAPairingRecordNothingIsRevokedButEverythingIsCleared) {
  SignOutRig rig;
  rig.pairedId.reset();
  EXPECT_TRUE(settle(rig.loop, rig.run()));
  EXPECT_THAT(rig.seen, ElementsAre("pairing @0", "token @0", "halt @0", "reports @0", "health @0",
                                    "clearPairing @0", "clearToken @0"));
}

// The missing token does not suppress the revocation, which is still called and noted as "revoke
// d1 -". The retry follows only from the false answer and comes after the token is cleared.
TEST(DeviceSignOut, AnIncompleteRevocationStillSignsOutAndSchedulesARetry) {
  SignOutRig rig;
  rig.token.reset();
  rig.revoked = false;
  EXPECT_FALSE(settle(rig.loop, rig.run()));
  EXPECT_THAT(rig.seen, ElementsAre("pairing @0", "token @0", "halt @0", "revoke d1 - @0", "consent d1 @0",
                                    "reports @0", "health @0", "clearPairing @0", "clearToken @0", "retry @0"));
}

TEST(DeviceSignOut, TheHaltGetsThreeSecondsAndTheHealthReleaseFive) {
  SignOutRig rig;
  rig.haltNeverEnds = true;
  rig.healthNeverEnds = true;
  auto signingOut = rig.run();
  // Lets the sign-out reach the halt at second 0, so that its limit is running before the clock
  // moves.
  rig.loop.runUntilIdle();
  rig.loop.advance(2999ms);
  EXPECT_EQ(rig.seen.back(), "halt @0");
  rig.loop.advance(1ms);
  // At 3.000 s the halt is given up and the quick steps follow within the same instant, up to the
  // health release. Its own five seconds start here, not at 0, so it ends at 3 + 5 = 8.
  EXPECT_EQ(rig.seen.back(), "health @3");
  rig.loop.advance(4999ms);
  EXPECT_FALSE(signingOut.isCompleted());
  rig.loop.advance(1ms);
  EXPECT_TRUE(settle(rig.loop, signingOut));
  EXPECT_EQ(rig.seen.back(), "clearToken @8");
  EXPECT_THAT(rig.warnings(),
              ElementsAre("W device.logout playback slot was not released before sign-out",
                          "W device.logout queued health diagnostics of the signed-out pairing were not cleared"));
  // Ends the two steps that were given up on, so that no promise is left open when the rig goes
  // away.
  for (auto& p : rig.hanging) p.complete();
}

TEST(DeviceSignOut, FailuresOfTheMiddleStepsAreLoggedAndTheSignOutGoesOn) {
  SignOutRig rig;
  rig.failing = {"consent", "reports", "health"};
  // The answer reflects the revocation alone, so three failed steps still give true. The health
  // warning has the same text as after a time-out.
  EXPECT_TRUE(settle(rig.loop, rig.run()));
  EXPECT_EQ(rig.seen.back(), "clearToken @0");
  EXPECT_THAT(rig.warnings(),
              ElementsAre("W device.logout telemetry consent of the signed-out pairing was not cleared",
                          "W device.logout queued reports of the signed-out pairing were not cleared",
                          "W device.logout queued health diagnostics of the signed-out pairing were not cleared"));
}

TEST(DeviceSignOut, AFailedClearingOfTheRecordOrTokenEndsTheSignOutWithIt) {
  for (const char* failing : {"clearPairing", "clearToken"}) {
    SCOPED_TRACE(failing);
    SignOutRig rig;
    // A false revocation would normally lead to a retry, so its absence shows that the error cut
    // the sequence short. With clearPairing failing, the last entry also shows that clearToken was
    // not attempted.
    rig.revoked = false;
    rig.failing = {failing};
    auto error = settleError(rig.loop, rig.run());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(rig.seen.back(), std::string(failing) + " @0");  // no retry after it
  }
}

// The revocation: recorded first, bounded to five seconds, forgotten on success.
class SignOutRevocationTest : public ::testing::Test {
 protected:
  SignOutRevocationTest() { logger->addSink(sink); }

  async::Future<bool> revoke(std::function<async::Future<void>()> call, std::optional<std::string> token = "tok") {
    return revocation.revoke(std::move(call), "d1", std::move(token));
  }

  async::ManualEventLoop loop;
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("h"));
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<testing::MemoryPendingRevokeStore> store = std::make_shared<testing::MemoryPendingRevokeStore>();
  // Built from store and logger, so it has to be declared after both.
  SignOutRevocation revocation{store, logger->scoped(logging::LogProvenance::host("h"))};
};

TEST_F(SignOutRevocationTest, AnAnswerAfterSixSecondsCountsAsFailedAndThePendingRevokeStays) {
  async::Promise<void> slow;
  auto revoking = revoke([&] { return slow.future(); });
  // Runs the recording and starts the call without moving time; the checks below then prove that
  // the record exists while the service has not yet answered.
  loop.runUntilIdle();
  ASSERT_EQ(store->records.size(), 1u);
  EXPECT_EQ(store->records[0].token(), "tok");
  loop.advance(6s);
  // The success arrives at 6 s, one second after the limit has already decided the result, so it
  // changes neither the answer nor the record.
  slow.complete();
  EXPECT_FALSE(settle(loop, revoking));
  EXPECT_EQ(store->records.size(), 1u);
}

TEST_F(SignOutRevocationTest, WithoutATokenNothingIsStored) {
  EXPECT_TRUE(settle(loop, revoke([] { return async::Future<void>::value(); }, std::nullopt)));
  // An empty token is treated like none: the call is made and its failure is returned, but no
  // record is left for a retry.
  EXPECT_FALSE(settle(loop, revoke([] { return async::Future<void>::error(StateError("refused")); }, "")));
  EXPECT_TRUE(store->records.empty());
}

// The answer says whether the service accepted the revocation, not whether the local bookkeeping
// worked, so a failed removal is only a warning.
TEST_F(SignOutRevocationTest, ASuccessWhoseRecordCannotBeRemovedStillAnswersTrue) {
  class StuckStore final : public testing::MemoryPendingRevokeStore {
   public:
    // Only the removal fails; storing is inherited, so the record is really written first.
    async::Future<void> remove(std::string) override { return async::Future<void>::error(StateError("disk")); }
  };
  auto stuck = std::make_shared<StuckStore>();
  SignOutRevocation withStuckStore(stuck, logger->scoped(logging::LogProvenance::host("h")));
  EXPECT_TRUE(settle(loop, withStuckStore.revoke([] { return async::Future<void>::value(); }, "d1", "tok")));
  EXPECT_THAT(sink->summaries(), ElementsAre("W device.logout pending revoke of d1 was not cleared"));
}

}  // namespace
}  // namespace yosk::playback_host
