// The support desk's station command and the restore of a captured station,
// through the station port the program hands support, over a real station
// controller: only a station that now plays counts as applied or restored.
#include <gtest/gtest.h>

#include "core/async/testing/settle.h"
#include "features/station/application/testing/station_controller_rig.h"
#include "features/station/domain/station_errors.h"
#include "features/support/application/support_device_control.h"
#include "features/support/application/support_playback_runtime.h"
#include "features/support/testing/fake_support_session_gateway.h"
#include "features/support/testing/support_test_values.h"

namespace yosk::support {
namespace {

namespace v1 = music::v1;
using async::testing::settle;
using Phase = SupportSessionPhase;
using Reason = SupportCommandResultReason;
using Status = SupportCommandResultStatus;

// Both futures are already completed, and capture answers true, so these tests activate a session
// without any playback snapshot being taken.
class AdmittingActivation final : public SupportSessionActivation {
 public:
  async::Future<bool> capture(const SupportSession&) override { return async::Future<bool>::value(true); }
  async::Future<void> rollback(const SupportSession&) override { return async::Future<void>::value(); }
};

// Joins a real session controller and device control to a fake gateway, with the rig supplying the
// station controller, its loader and the loop.
class SupportStationPortTest : public ::testing::Test, public station::testing::StationControllerRig {
 protected:
  SupportStationPortTest() {
    session = std::make_shared<SupportSessionController>(gateway, clock, "me", std::make_shared<AdmittingActivation>(),
                                                         nullptr);
    // The lambda asks the rig for its port at each call. The device control and the restorer get
    // the same source, so a command and a restore act on one station controller.
    auto stations = [this] { return port(); };
    control = SupportDeviceControl::create(SupportDeviceControl::Parts{
        .controller = session,
        .gateway = gateway,
        .clock = clock,
        .lifecycle = nullptr,
        .player = nullptr,
        .stations = stations,
        .liveLog = {},
        .health = {},
        .diagnostics = {},
        .logger = logger(),
    });
    // Only the station source and the clock are bound, because the test calls nothing on the
    // restorer but restoreStation.
    SupportPlaybackRuntimeBindings b;
    b.stations = stations;
    b.clock = clock;
    restorer = std::make_shared<SupportPlaybackRuntime>(b);
  }
  ~SupportStationPortTest() override {
    // The control was built with the session controller, so it is released first. The loop is then
    // drained while the gateway, the clock and the rig still exist, for work the releases may have
    // queued.
    control.reset();
    session.reset();
    loop.runUntilIdle();
  }
  // Takes session s1 from pending to active in the order the service would: reconcile, request,
  // local approval, activation. A step left out or moved would miss the active phase that the last
  // assertion demands.
  void activeSession() {
    // Equal service and local times with no open session. This reconcile has to come before
    // serverNow(), which is dereferenced below without a check.
    gateway->onReconcile = [] {
      const auto local = testing::wallInstant();
      return async::Future<SupportSessionReconciliation>::value({local, local, std::nullopt});
    };
    ASSERT_TRUE(settle(loop, control->reconcile()));
    const auto now = *clock->serverNow();
    gateway->records["s1"] = testing::sessionRecord("s1", Phase::pending, now + std::chrono::minutes(30));
    settle(loop, control->handleGatewayCommand(
                     testing::supportCommand(v1::COMMAND_TYPE_REQUEST_SUPPORT_SESSION, "s1", "c1", "me", now)));
    // Playback control is the one scope approved, and it is the scope setStation puts on its
    // commands.
    settle(loop, session->respond(true, {SupportSessionScope::playbackControl}, "s1"));
    settle(loop, control->handleGatewayCommand(
                     testing::supportCommand(v1::COMMAND_TYPE_SUPPORT_SESSION_ACTIVATED, "s1", "c2", "me", now)));
    ASSERT_EQ(session->state().phase, Phase::active);
  }
  // Runs one station command to its end and returns the result last published. With nothing
  // published the expectation fails and a default result comes back, as back() on an empty list
  // would be undefined.
  SupportCommandResult setStation(const std::string& commandId, const std::string& stationId) {
    auto c = testing::supportCommand(v1::COMMAND_TYPE_SET_STATION, "s1", commandId, "me", *clock->serverNow());
    c.add_requested_support_scopes(v1::SUPPORT_SESSION_SCOPE_PLAYBACK_CONTROL);
    c.set_station_id(stationId);
    settle(loop, control->execute(c));
    EXPECT_FALSE(gateway->published.empty());
    return gateway->published.empty() ? SupportCommandResult{} : gateway->published.back();
  }

  std::shared_ptr<testing::FakeSupportSessionGateway> gateway = std::make_shared<testing::FakeSupportSessionGateway>();
  std::shared_ptr<SupportServerClock> clock = std::make_shared<SupportServerClock>();
  std::shared_ptr<SupportSessionController> session;
  std::shared_ptr<SupportDeviceControl> control;
  std::shared_ptr<SupportPlaybackRuntime> restorer;
};

TEST_F(SupportStationPortTest, OnlyAStationThatNowPlaysIsAppliedOrRestored) {
  // A fatal assertion inside a helper only leaves that helper; this wrapper makes it end the test
  // too.
  ASSERT_NO_FATAL_FAILURE(activeSession());
  using Answer = station::testing::FakeStationLoader::Answer;
  const Answer unpublished = station::StationUnavailableException("st-1");
  // In order: each case starts from the station state the one before left.
  const struct {
    const char* what;
    Answer answer;
    Status status;
    Reason reason;
    bool restored;
  } cases[] = {
      {"unpublished, nothing playing", unpublished, Status::rejected, Reason::stationUnavailable, false},
      {"published", station::testing::twoBlockDay(), Status::applied, Reason::none, true},
      {"unpublished while it plays: stopped", unpublished, Status::rejected, Reason::stationUnavailable, false},
  };
  int id = 0;
  for (const auto& c : cases) {
    // Each case tries the station twice, by command and then by restore, so the same answer is
    // queued for both.
    loader->answers = {c.answer, c.answer};
    const auto result = setStation("st-cmd-" + std::to_string(++id), "st-1");
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.reason, c.reason) << c.what;
    auto restoring = restorer->restoreStation("st-1");
    loop.runUntilIdle();
    // Completion is checked first, since a restore still pending has no error and would pass for a
    // success below.
    ASSERT_TRUE(restoring.isCompleted()) << c.what;
    EXPECT_EQ(!restoring.hasError(), c.restored) << c.what;
    if (restoring.hasError()) {
      try {
        // Rethrown to read the text: the restore reports its own fixed message and not the
        // loader's exception.
        std::rethrow_exception(restoring.errorPtr());
      } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "station restoration was rejected") << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace yosk::support
