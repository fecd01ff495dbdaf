/*
 * Drives the controller on a manual event loop with a fake runtime builder, so a test decides when
 * a build finishes, fails or is held back. Futures are settled by running the loop, and the number
 * of recorded builds shows whether calls shared a start or made another runtime. The tests cover
 * starts, retries and shutdowns that overlap, then the roster checks and the takeover of a later
 * manifest. The fixture's teardown finishes held builds and stops remaining runtimes before the
 * logger is removed.
 */
#include "features/playback_host/application/playback_host_controller.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/app_logger.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/utils/errors.h"
#include "features/playback_host/application/testing/fake_runtime_builder.h"
#include "features/playback_host/runtime/device_runtime_providers.h"

namespace yosk::playback_host {
namespace {

using async::testing::settle;
using async::testing::settleError;
using Entry = DeviceRuntimeRosterEntryPtr;

// Rethrowing is the way to read a stored exception. One not derived from std::exception would
// leave this function and fail the test.
std::string textOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Returns the message of an E, and fixed texts for another type or for no throw, so one string
// comparison checks both the type and the message.
template <class E, class F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  } catch (...) {
    return "wrong type";
  }
  return "no error";
}

// The names are looked up by variant index, so their order must follow the alternatives of
// DeviceRuntimeState; reordering those without this table would give wrong names.
const char* stateName(const DeviceRuntimeState& state) {
  static const char* names[] = {"Idle", "Starting", "Ready", "Failed", "Stopping", "Stopped"};
  return names[state.index()];
}

using testing::descriptor;
using testing::FakeRuntimeBuilder;
using testing::FakeRuntimeHandles;
using testing::manifest;

std::vector<std::string> idsOf(const std::vector<Entry>& roster) {
  std::vector<std::string> ids;
  for (const auto& e : roster) ids.push_back(e->descriptor().deviceId());
  return ids;
}

class PlaybackHostControllerTest : public ::testing::Test {
 protected:
  PlaybackHostControllerTest() {
    logger->addSink(sink);
    logging::AppLogger::install(logger);
  }
  ~PlaybackHostControllerTest() override {
    // Held builds are released and drained first, because a runtime still being built is not in
    // its entry yet and the loop below would miss it.
    builds.release();
    loop.runUntilIdle();
    // Runtimes still running are shut down so that nothing is left waiting.
    if (controller) {
      for (const auto& e : controller->roster()) {
        // Errors are dropped on purpose, since some tests leave runtimes whose shutdown fails.
        if (e->runtime()) e->runtime()->shutdown().ignore();
      }
      controller.reset();
    }
    // The shutdowns begun above finish here, while the test's logger is still installed.
    loop.runUntilIdle();
    logging::AppLogger::uninstall();
  }

  PlaybackHostController& make(std::vector<DeviceRuntimeDescriptor> players) {
    // The manifest is made before the players are moved into the controller.
    auto m = manifest(1, players);
    controller = std::make_unique<PlaybackHostController>(std::move(players), services, m, builds.builder());
    return *controller;
  }

  // Declared first, so the loop exists before the members below and is destroyed after them.
  async::ManualEventLoop loop;
  std::shared_ptr<logging::AppLogger> logger =
      std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  HostServices services{std::make_shared<HostTransferCoordinator>(
                            std::make_shared<player::cache::TrackTransferCoordinator>()),
                        {}};
  FakeRuntimeBuilder builds;
  std::unique_ptr<PlaybackHostController> controller;
};

// Both calls come before the loop runs, so the second must find the first one's future in the
// entry. The test then follows the player through running and stopped to a second runtime.
TEST_F(PlaybackHostControllerTest, TwoStartsInOneTurnShareOneBuild) {
  auto& c = make({descriptor("d1")});
  auto first = c.startDevice("d1");
  auto second = c.startDevice("d1");
  EXPECT_TRUE(first.isSameAs(second));
  EXPECT_TRUE(c.entry("d1")->starting());
  auto entry = settle(loop, first);
  EXPECT_EQ(builds.builds.size(), 1u);
  EXPECT_STREQ(stateName(entry->state()), "Ready");
  EXPECT_FALSE(entry->starting());

  // A running player is never doubled; a stopped one is built anew.
  settle(loop, c.startDevice("d1"));
  // The player is Ready, so the start returned its entry without calling the builder.
  EXPECT_EQ(builds.builds.size(), 1u);
  auto firstRuntime = entry->runtime();
  settle(loop, c.shutdownDevice("d1"));
  EXPECT_STREQ(stateName(entry->state()), "Stopped");
  settle(loop, c.startDevice("d1"));
  EXPECT_EQ(builds.builds.size(), 2u);
  // The entry is the same object throughout; the new start swapped the runtime inside it.
  EXPECT_NE(entry->runtime(), firstRuntime);
  EXPECT_STREQ(stateName(entry->state()), "Ready");
}

// The error is thrown by the build, so the entry has a failure but no runtime, and its Failed
// state comes from that stored failure.
TEST_F(PlaybackHostControllerTest, AFailedBuildStaysFailedUntilARetryBuildsAgain) {
  auto& c = make({descriptor("d1")});
  builds.failNext["d1"] = std::make_exception_ptr(StateError("Device d1 has no stored runtime credential"));
  auto entry = settle(loop, c.startDevice("d1"));
  ASSERT_TRUE(std::holds_alternative<DeviceRuntimeFailed>(entry->state()));
  EXPECT_EQ(textOf(std::get<DeviceRuntimeFailed>(entry->state()).error), "Device d1 has no stored runtime credential");
  EXPECT_EQ(entry->runtime(), nullptr);
  EXPECT_EQ(sink->takeSummaries(),
            std::vector<std::string>{"E playback_host.runtime Device d1 could not be built or started"});

  // A second start answers at once and builds nothing.
  auto again = c.startDevice("d1");
  // Completed before the loop runs again, because startDevice hands back a ready value for a
  // failed player.
  EXPECT_TRUE(again.isCompleted());
  settle(loop, again);
  EXPECT_EQ(builds.builds.size(), 1u);

  auto retried = settle(loop, c.retryRuntime("d1", DeviceRuntimeStartReason::outputRecovery));
  EXPECT_STREQ(stateName(retried->state()), "Ready");
  // The retry clears the old failure before it builds.
  EXPECT_FALSE(retried->failure());
  ASSERT_EQ(builds.builds.size(), 2u);
  // The reason must reach both the builder's services and the container of the runtime it made.
  EXPECT_EQ(builds.builds[1].reason, DeviceRuntimeStartReason::outputRecovery);
  EXPECT_EQ(retried->runtime()->container()->read(deviceRuntimeStartReasonProvider),
            DeviceRuntimeStartReason::outputRecovery);
}

// Holding the first build keeps the start pending while the retry is asked for. The retry then
// replaces it as the published start, which is why a startDevice made now gets the retry's future.
TEST_F(PlaybackHostControllerTest, ARetryDuringAStartWaitsForItThenReplacesTheRuntime) {
  auto& c = make({descriptor("d1")});
  builds.hold = true;
  auto start = c.startDevice("d1");
  auto retry = c.retryRuntime("d1", DeviceRuntimeStartReason::coldStart);
  auto during = c.startDevice("d1");
  EXPECT_TRUE(during.isSameAs(retry));
  EXPECT_TRUE(c.retryRuntime("d1", DeviceRuntimeStartReason::coldStart).isSameAs(retry));
  loop.runUntilIdle();
  // One build so far: the retry is waiting for the held start and has not reached the builder.
  EXPECT_EQ(builds.builds.size(), 1u);
  EXPECT_FALSE(retry.isCompleted());

  builds.release();
  auto started = settle(loop, start);
  auto entry = settle(loop, retry);
  // Both futures give the same entry, though two runtimes were built for it one after the other.
  EXPECT_EQ(started, entry);
  ASSERT_EQ(builds.builds.size(), 2u);
  EXPECT_STREQ(stateName(entry->state()), "Ready");
  EXPECT_FALSE(entry->starting());
  EXPECT_FALSE(entry->retrying());
  // The first runtime was replaced, so the one port listed belongs to the second.
  ASSERT_EQ(c.shutdownPorts().size(), 1u);
  EXPECT_EQ(c.shutdownPorts()[0], entry->runtime()->shutdownPort());
}

// The old runtime reaches Stopped but reports an error, and the retry ends there without a second
// build.
TEST_F(PlaybackHostControllerTest, AFailedShutdownEndsTheRetryAsTheEntrysFailure) {
  auto& c = make({descriptor("d1")});
  settle(loop, c.startDevice("d1"));
  builds.builds[0].handles->failStreams = true;
  auto old = c.entry("d1")->runtime();
  auto entry = settle(loop, c.retryRuntime("d1", DeviceRuntimeStartReason::coldStart));
  EXPECT_EQ(builds.builds.size(), 1u);
  EXPECT_STREQ(stateName(old->state()), "Stopped");
  // The entry let go of the old runtime before stopping it, so its state now comes from the
  // failure.
  EXPECT_EQ(entry->runtime(), nullptr);
  ASSERT_TRUE(entry->failure());
  EXPECT_EQ(textOf(entry->failure()->error), "DeviceRuntimeShutdownException(1 failures)");
  EXPECT_STREQ(stateName(entry->state()), "Failed");
}

// At the time of the shutdown the entry has no runtime, just a start in flight. Without waiting
// for that start, the shutdown would complete at once and the player would end up Ready.
TEST_F(PlaybackHostControllerTest, AShutdownDuringABuildStopsTheRuntimeThatBuildMakes) {
  auto& c = make({descriptor("d1")});
  builds.hold = true;
  auto start = c.startDevice("d1");
  auto stop = c.shutdownDevice("d1");
  loop.runUntilIdle();
  EXPECT_FALSE(stop.isCompleted());
  builds.release();
  settle(loop, stop);
  EXPECT_STREQ(stateName(c.entry("d1")->state()), "Stopped");
  EXPECT_TRUE(start.isCompleted());
}

// Unlike a retry, shutdownDevice passes the error on to its caller and leaves the runtime in the
// entry, so the state is still the runtime's Stopped.
TEST_F(PlaybackHostControllerTest, ShutdownErrorsReachTheCaller) {
  auto& c = make({descriptor("d1"), descriptor("d2")});
  settle(loop, c.shutdownDevice("d2"));  // never started: nothing to do
  settle(loop, c.startDevice("d1"));
  builds.builds[0].handles->failStreams = true;
  EXPECT_EQ(textOf(settleError(loop, c.shutdownDevice("d1"))), "DeviceRuntimeShutdownException(1 failures)");
  EXPECT_STREQ(stateName(c.entry("d1")->state()), "Stopped");
}

// The lookup runs before any coroutine begins, so the error is thrown by the call itself and not
// through a future; nothing needs settling.
TEST_F(PlaybackHostControllerTest, UnknownPlayersAreNotConfigured) {
  auto& c = make({descriptor("d1")});
  const std::vector<std::function<void()>> calls{
      [&] { c.startDevice("d9"); },
      [&] { c.retryRuntime("d9", DeviceRuntimeStartReason::coldStart); },
      [&] { c.shutdownDevice("d9"); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.name(), "deviceId");
      EXPECT_STREQ(e.what(), "Not configured");
    }
  }
}

TEST_F(PlaybackHostControllerTest, TheRosterMustMatchItsManifest) {
  // The roster every case is held against: d1 and d2 of one host and one customer.
  const auto m = manifest(1, {descriptor("d1"), descriptor("d2")});
  const struct {
    const char* name;
    std::vector<DeviceRuntimeDescriptor> descriptors;
    std::string error;
  } cases[] = {
      {"one missing", {descriptor("d1")}, "Descriptors must exactly match the Host manifest roster"},
      {"one extra",
       {descriptor("d1"), descriptor("d2"), descriptor("d3")},
       "Descriptors must exactly match the Host manifest roster"},
      {"one twice", {descriptor("d1"), descriptor("d1")}, "Descriptors must exactly match the Host manifest roster"},
      {"another host", {descriptor("d1"), descriptor("d2", 1, "host-2")}, "Descriptor d2 belongs to another Host"},
      {"another customer",
       {descriptor("d1", 1, "host-1", "cust-2"), descriptor("d2")},
       "Descriptor d1 belongs to another customer"},
  };
  // The case with d1 twice has the right count of two, but just one distinct player. The last two
  // cases name the right players, so they pass that check and fail on ownership.
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf<ArgumentError>([&] { PlaybackHostController(c.descriptors, services, m, builds.builder()); }),
              c.error)
        << c.name;
  }
  // Given in reverse, yet listed as d1, d2: the order comes from the manifest.
  PlaybackHostController ok({descriptor("d2"), descriptor("d1")}, services, m, builds.builder());
  EXPECT_EQ(idsOf(ok.roster()), (std::vector<std::string>{"d1", "d2"}));
  EXPECT_EQ(ok.usageMode(), UsageMode::multi);
  EXPECT_EQ(ok.selectedDeviceId(), "d1");
}

// Before the takeover d1 is running, d2 is stopped and d3 was never started. The new manifest
// keeps d1 as it is, renews d2 with generation 2, drops d3 and adds d4.
TEST_F(PlaybackHostControllerTest, ALaterManifestKeepsUnchangedPlayersAndRenewsTheOthers) {
  auto& c = make({descriptor("d1"), descriptor("d2"), descriptor("d3")});
  settle(loop, c.startDevice("d1"));
  settle(loop, c.startDevice("d2"));
  settle(loop, c.shutdownDevice("d2"));
  auto d1 = c.entry("d1");
  auto running = d1->runtime();

  const std::vector<DeviceRuntimeDescriptor> next{descriptor("d4"), descriptor("d2", 2), descriptor("d1")};
  auto later = manifest(2, next, "host-1", "cust-1", UsageMode::single);
  c.applyCommittedManifest(next, later);
  EXPECT_EQ(idsOf(c.roster()), (std::vector<std::string>{"d1", "d2", "d4"}));
  // The same entry pointer, so callers holding it still see the live player.
  EXPECT_EQ(c.entry("d1"), d1);
  EXPECT_EQ(d1->runtime(), running);
  EXPECT_STREQ(stateName(d1->state()), "Ready");
  EXPECT_EQ(c.entry("d2")->descriptor().generation(), 2);
  // The renewed d2 is a new entry, and the stopped runtime stayed with the old one.
  EXPECT_EQ(c.entry("d2")->runtime(), nullptr);
  EXPECT_EQ(c.manifest().generation(), 2);
  EXPECT_EQ(c.usageMode(), UsageMode::single);
  EXPECT_EQ(c.selectedDeviceId(), "d4");
}

TEST_F(PlaybackHostControllerTest, ARefusedManifestChangesNothing) {
  auto& c = make({descriptor("d1"), descriptor("d2")});
  settle(loop, c.startDevice("d1"));
  // A copy of the entry pointers, so the comparisons below also notice an entry replaced by one
  // with the same id.
  const auto before = c.roster();
  const auto keep = std::vector<DeviceRuntimeDescriptor>{descriptor("d1"), descriptor("d2")};
  // Here d1 is running and blocks the takeover. The idle d2 could be renewed on its own, but must
  // stay untouched because the checks finish before any change.
  const auto renewed = std::vector<DeviceRuntimeDescriptor>{descriptor("d1", 2), descriptor("d2", 2)};
  const std::string notLater = "Host manifest is not a later generation for this Host";
  const struct {
    const char* name;
    std::vector<DeviceRuntimeDescriptor> descriptors;
    HostManifest manifest;
    std::string error;
  } cases[] = {
      {"same generation", keep, manifest(1, keep), notLater},
      {"another host", keep, manifest(2, keep, "host-2"), notLater},
      {"another customer", keep, manifest(2, keep, "host-1", "cust-2"), notLater},
      {"descriptors short", {descriptor("d1")}, manifest(2, keep),
       "Descriptors must exactly match the Host manifest roster"},
      {"running player renewed", renewed, manifest(2, renewed),
       "A running Device descriptor cannot be replaced in place"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(errorOf<std::exception>([&] { c.applyCommittedManifest(k.descriptors, k.manifest); }), k.error)
        << k.name;
    EXPECT_EQ(c.roster(), before) << k.name;
    EXPECT_EQ(c.manifest().generation(), 1) << k.name;
    EXPECT_EQ(c.entry("d1")->descriptor().generation(), 1) << k.name;
  }
  // A player whose build is still under way is not replaced either.
  builds.hold = true;
  // While this build is held, d2 has no runtime at all, so the refusal rests on its start in
  // flight.
  auto building = c.startDevice("d2");
  const auto d2Renewed = std::vector<DeviceRuntimeDescriptor>{descriptor("d1"), descriptor("d2", 2)};
  EXPECT_EQ(errorOf<StateError>([&] { c.applyCommittedManifest(d2Renewed, manifest(2, d2Renewed)); }),
            "A running Device descriptor cannot be replaced in place");
  EXPECT_EQ(c.roster(), before);
  builds.release();
  settle(loop, building);

  // The loop above accepts any standard exception with the right text; these two also pin the
  // type.
  EXPECT_THROW(c.applyCommittedManifest(keep, manifest(2, keep, "host-2")), StateError);
  EXPECT_THROW(c.applyCommittedManifest(renewed, manifest(2, renewed)), StateError);
}

// The start order is d3 then d1, but the ports follow the roster. The stopped d1 is still listed,
// and d2 is left out because it has no runtime.
TEST_F(PlaybackHostControllerTest, ShutdownPortsListEveryRuntimeInRosterOrder) {
  auto& c = make({descriptor("d1"), descriptor("d2"), descriptor("d3")});
  EXPECT_TRUE(c.shutdownPorts().empty());
  settle(loop, c.startDevice("d3"));
  settle(loop, c.startDevice("d1"));
  settle(loop, c.shutdownDevice("d1"));
  std::vector<std::string> ids;
  for (const auto& port : c.shutdownPorts()) ids.push_back(port->deviceId());
  EXPECT_EQ(ids, (std::vector<std::string>{"d1", "d3"}));
}

}  // namespace
}  // namespace yosk::playback_host
