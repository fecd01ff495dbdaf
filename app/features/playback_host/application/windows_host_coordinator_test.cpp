/*
 * Checks the coordinator from the outside, beginning with failure classification and row building,
 * which need no host. The host tests typically set the rig's fakes and outputs, make a host,
 * settle initialize() and then act on it. Their effects are read back from what the rig records:
 * the published snapshots, the runtimes built, the saved bindings and the log. The tests of
 * commits write real files to a folder, so the stored generation can be compared with the
 * controller's.
 */
#include "features/playback_host/application/windows_host_coordinator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/app_logger.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/storage/testing/temp_dir.h"
#include "core/network/http/transport_errors.h"
#include "core/utils/errors.h"
#include "features/playback_host/data/provisioning_exceptions.h"
#include "features/playback_host/data/secure_provisioning_operation_store.h"
#include "features/playback_host/application/host_first_frame_start.h"
#include "features/playback_host/application/testing/fake_output_ports.h"
#include "features/playback_host/application/testing/fake_runtime_builder.h"
#include "features/playback_host/application/testing/windows_host_coordinator_rig.h"
#include "features/player/application/output_route_recovery.h"

namespace yosk::playback_host {
namespace {

using async::testing::settle;
using async::testing::settleError;
using testing::FakeNowPlaying;
using testing::FakeVolume;
using Kind = HostPresentationFailureKind;
using testing::ep;
using testing::failureKind;
using testing::manifestOf;
using testing::player;
using testing::WindowsHostCoordinatorTest;

// --- Failures and rows ------------------------------------------------------------------------------------------

TEST(HostPresentationFailureTest, ClassifiesErrorsFirstMatchFirst) {
  using network::SocketError;
  // The code alone does not decide resourceExhausted: its message tells rate limits from a full
  // zone, and the same words after "oops: " give unknown. For a code with no kind of its own the
  // chain of causes counts: internal over unknown over a socket error gives networkUnavailable,
  // while internal over a format error stays unknown.
  const struct {
    const char* name;
    std::exception_ptr error;
    Kind kind;
  } cases[] = {
      {"socket", std::make_exception_ptr(SocketError("reset")), Kind::networkUnavailable},
      {"tls", std::make_exception_ptr(network::TlsHandshakeError("bad certificate")), Kind::networkUnavailable},
      {"http", std::make_exception_ptr(network::HttpProtocolError("cut short")), Kind::networkUnavailable},
      {"time-out", std::make_exception_ptr(TimeoutError("slow")), Kind::networkUnavailable},
      {"operation store", std::make_exception_ptr(ProvisioningOperationStoreException()), Kind::recoveryRequired},
      {"recovery", std::make_exception_ptr(ProvisioningRecoveryRequiredException()), Kind::recoveryRequired},
      {"unsupported", std::make_exception_ptr(ModernProvisioningUnsupportedException()), Kind::unsupported},
      {"unauthenticated", std::make_exception_ptr(ConnectError(ConnectCode::unauthenticated, "no")),
       Kind::authenticationDenied},
      {"permission", std::make_exception_ptr(ConnectError(ConnectCode::permissionDenied, "no")),
       Kind::authenticationDenied},
      {"rate limited", std::make_exception_ptr(ConnectError(ConnectCode::resourceExhausted, "device: provisioning rate limited")),
       Kind::rateLimited},
      {"pairing attempts",
       std::make_exception_ptr(ConnectError(ConnectCode::resourceExhausted, "device: too many pairing attempts")),
       Kind::rateLimited},
      {"zone full", std::make_exception_ptr(ConnectError(ConnectCode::resourceExhausted, "device: zone at device limit")),
       Kind::quotaExceeded},
      {"words inside another message",
       std::make_exception_ptr(ConnectError(ConnectCode::resourceExhausted, "oops: device: zone at device limit")),
       Kind::unknown},
      {"unavailable", std::make_exception_ptr(ConnectError(ConnectCode::unavailable, "down")), Kind::networkUnavailable},
      {"deadline", std::make_exception_ptr(ConnectError(ConnectCode::deadlineExceeded, "late")),
       Kind::networkUnavailable},
      {"unimplemented", std::make_exception_ptr(ConnectError(ConnectCode::unimplemented, "no")), Kind::unsupported},
      {"other code", std::make_exception_ptr(ConnectError(ConnectCode::internal, "boom")), Kind::unknown},
      {"other code over a socket error",
       std::make_exception_ptr(ConnectError(ConnectCode::internal, "boom",
                                            std::make_exception_ptr(ConnectError(ConnectCode::unknown, "inner",
                                                                                 std::make_exception_ptr(SocketError("reset")))))),
       Kind::networkUnavailable},
      {"other code over a format error",
       std::make_exception_ptr(ConnectError(ConnectCode::internal, "boom", std::make_exception_ptr(FormatError("bad")))),
       Kind::unknown},
      {"anything else", std::make_exception_ptr(StateError("odd")), Kind::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(classifyHostPresentationFailure(c.error), c.kind) << c.name;
}

TEST(HostPresentationFailureTest, TheGuardKeepsFailuresAndClassifiesTheRest) {
  async::ManualEventLoop loop;
  // An error that already is a HostPresentationFailure comes through as it was, without being
  // wrapped in a second one, so it has no cause.
  auto constant = guardHostPresentation<int>([]() -> async::Future<int> {
    return async::Future<int>::error(HostPresentationFailure(Kind::outputUnavailable));
  });
  auto error = settleError(loop, constant);
  try {
    std::rethrow_exception(error);
  } catch (const HostPresentationFailure& f) {
    EXPECT_EQ(f.kind(), Kind::outputUnavailable);
    EXPECT_FALSE(f.cause());
  }
  // Another kind of error is classified, here as networkUnavailable, and the first error stays
  // reachable as the cause.
  auto classified = guardHostPresentation<void>([]() -> async::Future<void> {
    return async::Future<void>::error(TimeoutError("slow"));
  });
  error = settleError(loop, classified);
  try {
    std::rethrow_exception(error);
  } catch (const HostPresentationFailure& f) {
    EXPECT_EQ(f.kind(), Kind::networkUnavailable);
    EXPECT_THROW(std::rethrow_exception(f.cause()), TimeoutError);
  }
  EXPECT_EQ(settle(loop, guardHostPresentation<int>([] { return async::Future<int>::value(7); })), 7);
}

TEST(HostRosterRowTest, VolumeTitleAndPlaying) {
  const auto d = player("d1");
  player::NowPlaying now;
  now.track = player::PlayerTrack{};
  now.track->id = "t1";
  now.track->title = "Morning";
  now.intent = player::PlaybackIntent::playing;
  // The level is turned into whole percent, halves upwards: 0.555 gives 55.5 and so 56, 0.005
  // gives 0.5 and so 1, 0.004 gives 0.4 and so 0. No level at all counts as 100, not as 0.
  const struct {
    std::optional<double> volume;
    int percent;
  } volumes[] = {{0.555, 56}, {0.0, 0}, {std::nullopt, 100}, {1.0, 100}, {0.004, 0}, {0.005, 1}};
  for (const auto& v : volumes) {
    const auto row = hostRosterRow({.descriptor = d, .volume = v.volume, .runtimeView = DeviceRuntimeNotStartedView{}});
    EXPECT_EQ(row.volumePercent, v.percent) << v.volume.value_or(-1);
  }
  const auto row = hostRosterRow({.descriptor = d,
                                  .nowPlaying = now,
                                  .output = HostDeviceOutput::present,
                                  .outputLabel = "Speaker",
                                  .playing = true,
                                  .outputRecoveryFailed = true,
                                  .runtimeView = DeviceRuntimeStartingView{}});
  EXPECT_EQ(row.deviceId, "d1");
  EXPECT_EQ(row.deviceName, "Player d1");
  EXPECT_EQ(row.branchName, "Centre");
  EXPECT_EQ(row.zoneName, "Bar");
  EXPECT_EQ(row.nowPlayingTitle, "Morning");
  EXPECT_EQ(row.outputLabel, "Speaker");
  EXPECT_TRUE(row.playing);
  EXPECT_TRUE(row.outputRecoveryFailed);
  EXPECT_EQ(row.output, HostDeviceOutput::present);
  EXPECT_FALSE(hostRosterRow({.descriptor = d, .runtimeView = DeviceRuntimeNotStartedView{}}).nowPlayingTitle);
}

// --- Construction, initialisation and the surface ---------------------------------------------------------------

TEST_F(WindowsHostCoordinatorTest, BeforeInitialisationTheSnapshotShowsTheOutcomesSurface) {
  // Each startup outcome has its surface even before initialize() runs. The host name and the
  // version are there by then too, but the ready case has a player in its manifest and still shows
  // no rows.
  const struct {
    const char* name;
    HostStartupOutcome outcome;
    HostSurface surface;
  } cases[] = {
      {"unconfigured", HostStartupUnconfigured{}, HostSurfaceUnconfigured{}},
      {"manifest recovery", HostStartupManifestRecoveryRequired{"Host configuration requires recovery.", {}},
       HostSurfaceRecoveryRequired{HostRecoveryReason::manifest}},
      {"upgrade resuming", HostStartupUpgradeResuming{"legacyUpgradeAwaitingNetwork"}, HostSurfaceUpgradeResuming{}},
      {"upgrade recovery", HostStartupUpgradeRecoveryRequired{"journal damaged"},
       HostSurfaceRecoveryRequired{HostRecoveryReason::upgrade}},
      {"ready", HostStartupReady{HostManifestLoaded{manifestOf(1, {player("d1")}), {player("d1")}}},
       HostSurfaceRunning{}},
  };
  for (const auto& c : cases) {
    auto& host = make(c.outcome);
    EXPECT_EQ(host.snapshot().surface, c.surface) << c.name;
    EXPECT_EQ(host.snapshot().hostName, "Front desk") << c.name;
    EXPECT_EQ(host.snapshot().appVersion, "0.17.1") << c.name;
    EXPECT_TRUE(host.snapshot().rows.empty()) << c.name;
    EXPECT_EQ(host.snapshot().outputInventoryRevision, 0) << c.name;
    // Operations that need the initialised host are held off by this check, which throws until
    // initialize() has run.
    EXPECT_THROW(host.requireInitialized(), StateError) << c.name;
  }
}

TEST_F(WindowsHostCoordinatorTest, TheHostNameMustBeTrimmedText) {
  // Empty text and white space at either end are refused while the host is made, a tab as well as
  // a blank. ADD_FAILURE is reached only if a name is accepted.
  for (const char* name : {"", " Front", "Front ", "\tFront"}) {
    try {
      make(HostStartupUnconfigured{}, name);
      ADD_FAILURE() << "accepted '" << name << "'";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.name(), "hostName");
      EXPECT_STREQ(e.what(), "must be non-empty text");
    }
  }
}

TEST_F(WindowsHostCoordinatorTest, InitialisationPublishesTheRosterAndShowsTheSelectedPlayer) {
  bindOutputs({"d1", "d2"});
  listOutputs({"d1", "d2"});
  // d2 is selected in multi mode. The selection does not limit which players run there; here it
  // decides whose media is shown.
  auto& host = ready({player("d1"), player("d2")}, UsageMode::multi, "d2");
  settle(loop, host.initialize());
  ASSERT_FALSE(published.empty());
  const auto& s = published.back();
  EXPECT_EQ(s.surface, HostSurface(HostSurfaceRunning{}));
  EXPECT_EQ(s.customerName, "Cafe Lotus");
  EXPECT_EQ(s.usageMode, UsageMode::multi);
  EXPECT_EQ(s.selectedDeviceId, "d2");
  ASSERT_EQ(s.rows.size(), 2u);
  EXPECT_EQ(s.rows[0].deviceId, "d1");
  // The output is listed but its route has not been verified yet, hence returned. The start pass
  // verifies it, and the row then becomes present.
  EXPECT_EQ(s.rows[0].output, HostDeviceOutput::returned);
  EXPECT_EQ(s.rows[0].runtimeView, DeviceRuntimeView(DeviceRuntimeNotStartedView{}));
  EXPECT_EQ(shownMedia, std::vector<std::string>{"d2"});
  EXPECT_EQ(s.outputInventoryRevision, 1) << "the inventory listed once";
  EXPECT_TRUE(built().empty()) << "nothing starts before the first frame";
  const auto count = published.size();
  settle(loop, host.initialize());
  EXPECT_EQ(published.size(), count) << "initialisation runs once";
}

TEST_F(WindowsHostCoordinatorTest, DamagedRoutingShowsRoutingRecoveryUntilRecovered) {
  bindingsPort->recoveryRequired = true;
  // The recovered snapshot has a route for d1 alone. d2 is still the player named in the
  // completion, since that goes by the selection and not by the routes.
  bindingsPort->recovered = OutputRoutingSnapshot(9, {{PlaybackHostDeviceId::parse("d1"), ep("d1")}});
  listOutputs({"d1"});
  auto& host = ready({player("d1"), player("d2")}, UsageMode::multi, "d2");
  settle(loop, host.initialize());
  EXPECT_EQ(host.snapshot().surface, HostSurface(HostSurfaceRecoveryRequired{HostRecoveryReason::routing}));
  EXPECT_EQ(host.routingNote(), "Output routing requires recovery.");
  EXPECT_TRUE(shownMedia.empty());

  // The manifest was sound, so the controller already exists, and recover() has just to restore
  // the routes, refresh the outputs and clear the note.
  const auto completion = settle(loop, host.recover());
  EXPECT_EQ(completion, (HostSetupCompletion{"d2", "Player d2", "Bar"}));
  EXPECT_FALSE(host.routingNote());
  EXPECT_EQ(host.snapshot().surface, HostSurface(HostSurfaceRunning{}));
  ASSERT_TRUE(routing->stateFor(PlaybackHostDeviceId::parse("d1")));
  EXPECT_EQ(routing->stateFor(PlaybackHostDeviceId::parse("d1"))->availability.presence,
            WindowsEndpointPresence::present);
}

// --- The start pass ---------------------------------------------------------------------------------------------

TEST_F(WindowsHostCoordinatorTest, TheFirstPassStartsPlayersWhoseOutputsArePresentAndSaysWhyOthersWait) {
  // d1: present; d2: its output is not listed; d3: no binding; d4: no route;
  // d5: its route's generation moved on after initialisation.
  bindOutputs({"d1", "d2", "d5"});
  listOutputs({"d1", "d5"});
  // bindOutputs names neither d3 nor d4, but d4 carries a binding reference, so the two end with
  // different reasons.
  auto& host = ready({player("d1"), player("d2"), player("d3", 1, false), player("d4"), player("d5")});
  settle(loop, host.initialize());
  // The output goes and comes back: the route's generation is not the one remembered.
  listOutputs({"d1"});
  // Two lists in a row: the output of d5 is present again, but its route has a newer generation
  // than initialize() remembered.
  listOutputs({"d1", "d5"});

  published.clear();
  settle(loop, host.startInitiallyPresentRuntimes());
  ASSERT_FALSE(published.empty());
  EXPECT_EQ(built().front(), "d1") << "the pass starts the present player";
  EXPECT_EQ(viewOf("d1"), DeviceRuntimeView(DeviceRuntimeRunningView{runtimeOf("d1")->container()}));
  EXPECT_EQ(reasonOf("d2"), DeviceStartupSkipReason::outputAbsent);
  EXPECT_EQ(reasonOf("d3"), DeviceStartupSkipReason::noBinding);
  EXPECT_EQ(reasonOf("d4"), DeviceStartupSkipReason::routeMissing);
  EXPECT_EQ(rowOf("d1").output, HostDeviceOutput::present) << "the started route was verified";
  // The mismatch is visible for a moment only: the pass publishes it, then
  // recoverReturnedOutputs() has d5 rebuilt. It must be looked for among the published snapshots,
  // as the latest row already shows d5 running.
  const auto passed = std::find_if(published.begin(), published.end(), [](const HostPresentationSnapshot& s) {
    for (const auto& r : s.rows) {
      if (r.deviceId == "d5")
        return r.runtimeView == DeviceRuntimeView(DeviceRuntimeNotStartedView{DeviceStartupSkipReason::generationMismatch});
    }
    return false;
  });
  EXPECT_NE(passed, published.end()) << "the pass left d5 for its generation";
  // Its output came back after initialisation: the output recovery rebuilds it there.
  EXPECT_EQ(built(), (std::vector<std::string>{"d1", "d5"}));
  EXPECT_EQ(viewOf("d5"), DeviceRuntimeView(DeviceRuntimeRunningView{runtimeOf("d5")->container()}));
  // One pass saves its verified routes at most once, however many there are. The second save
  // therefore lies outside it.
  EXPECT_EQ(bindingsPort->saves, 2) << "the verified routes were saved";

  bool warned = false;
  for (const auto& r : sink->records) {
    if (r.tag == "playback_host.output" &&
        r.message == "Device d2 stays unstarted: Windows does not list its output pulse/d2; Windows lists: Speaker d1 "
                     "[pulse/d1]; Speaker d5 [pulse/d5]") {
      warned = true;
      EXPECT_EQ(r.provenance, logging::LogProvenance::device("host-1", "d2")) << "in the player's own log";
    }
  }
  EXPECT_TRUE(warned) << ::testing::PrintToString(sink->summaries());

  // The first call has used up the remembered generations, so this one returns before it does
  // anything.
  settle(loop, host.startInitiallyPresentRuntimes());
  EXPECT_EQ(built().size(), 2u) << "the first pass runs once";
}

TEST_F(WindowsHostCoordinatorTest, PlayersStart250MillisecondsAfterTheFirstFrame) {
  bindOutputs({"d1"});
  listOutputs({"d1"});
  auto& host = ready({player("d1")});
  settle(loop, host.initialize());
  std::vector<std::string> steps;
  bool hostGone = false;
  // Runs the program's own start sequence with steps that note their order, so the test sees when
  // each of them happens.
  auto startAfter = [&](async::Future<void> frame) {
    return startPlayersAfterFirstFrame(HostFirstFrameStartSteps{
        .nextFrame = [&steps, frame] {
          steps.push_back("frame");
          return frame;
        },
        .repairRenderSurface =
            [&steps] {
              steps.push_back("repair");
              return async::Future<void>::value();
            },
        // The rig owns the coordinator; the program's start only borrows it.
        .coordinator = [&]() -> std::shared_ptr<WindowsHostCoordinator> {
          if (hostGone) return nullptr;
          // The aliasing constructor on an empty shared_ptr gives a pointer to the host that owns
          // nothing, so letting it go does not delete the rig's coordinator.
          return std::shared_ptr<WindowsHostCoordinator>(std::shared_ptr<void>(), &host);
        },
    });
  };

  async::Promise<void> frame;
  auto starting = startAfter(frame.future());
  // A whole second without a frame starts nothing: the 250 ms count from the frame and not from
  // the call.
  loop.advance(std::chrono::seconds(1));
  EXPECT_TRUE(built().empty()) << "nothing starts before the first frame";
  frame.complete();
  // 249 ms are one short of the delay. The frame has been awaited by then, but the surface is not
  // repaired yet; the next millisecond makes 250 and brings both the repair and the start.
  loop.advance(std::chrono::milliseconds(249));
  EXPECT_TRUE(built().empty());
  EXPECT_EQ(steps, std::vector<std::string>{"frame"});
  loop.advance(std::chrono::milliseconds(1));
  settle(loop, starting);
  EXPECT_EQ(steps, (std::vector<std::string>{"frame", "repair"})) << "the surface is repaired before the players start";
  EXPECT_EQ(built(), std::vector<std::string>{"d1"});

  // A host that went away during the delay neither repairs nor starts.
  steps.clear();
  // The frame is complete from the start, so just the delay is left. The host goes away during it,
  // which shows that the coordinator is asked for after the wait.
  auto late = startAfter(async::Future<void>::value());
  hostGone = true;
  loop.advance(kHostFirstFrameStartDelay);
  settle(loop, late);
  EXPECT_EQ(steps, std::vector<std::string>{"frame"});
}

TEST_F(WindowsHostCoordinatorTest, SingleModeStartsOnlyTheSelectedPlayer) {
  bindOutputs({"d1", "d2", "d3"});
  listOutputs({"d1", "d2", "d3"});
  // All three outputs are bound and present, so it is the usage mode that keeps d1 and d3 back.
  auto& host = ready({player("d1"), player("d2"), player("d3")}, UsageMode::single, "d2");
  settle(loop, host.initialize());
  settle(loop, host.startInitiallyPresentRuntimes());
  EXPECT_EQ(built(), std::vector<std::string>{"d2"});
  EXPECT_EQ(reasonOf("d1"), DeviceStartupSkipReason::notSelectedInSingleMode);
  EXPECT_EQ(reasonOf("d3"), DeviceStartupSkipReason::notSelectedInSingleMode);
}

TEST_F(WindowsHostCoordinatorTest, AFailedBuildIsThePlayersRowNotThePasss) {
  bindOutputs({"d1", "d2"});
  listOutputs({"d1", "d2"});
  // The next build of d1 fails. That ends as a failed state of the player, so the pass goes on to
  // d2 and its future completes without an error.
  builds.failNext["d1"] = std::make_exception_ptr(StateError("no credential"));
  auto& host = ready({player("d1"), player("d2")});
  settle(loop, host.initialize());
  settle(loop, host.startInitiallyPresentRuntimes());
  EXPECT_EQ(viewOf("d1"), DeviceRuntimeView(DeviceRuntimeFailedView{}));
  EXPECT_EQ(viewOf("d2"), DeviceRuntimeView(DeviceRuntimeRunningView{runtimeOf("d2")->container()}));
  EXPECT_FALSE(host.isWatched("d1"));
}

TEST_F(WindowsHostCoordinatorTest, ThePendingRemovalPlayerNeverStartsAndSaysSo) {
  bindOutputs({"d1", "d2"});
  listOutputs({"d1", "d2"});
  // The last argument names d2 as the player pending removal. Its output is bound and present, so
  // the mark alone holds it back.
  auto& host = ready({player("d1"), player("d2")}, UsageMode::multi, "d1", "d2");
  settle(loop, host.initialize());
  settle(loop, host.startInitiallyPresentRuntimes());
  EXPECT_EQ(built(), std::vector<std::string>{"d1"});
  EXPECT_EQ(reasonOf("d2"), DeviceStartupSkipReason::pendingRemoval);
  EXPECT_TRUE(rowOf("d2").pendingRemoval);
  EXPECT_THROW(host.requireNotPendingRemoval("d2"), HostPresentationFailure);
}

// --- Watching ---------------------------------------------------------------------------------------------------

TEST_F(WindowsHostCoordinatorTest, AWatchedPlayersStateReachesItsRow) {
  bindOutputs({"d1"});
  listOutputs({"d1"});
  auto& host = ready({player("d1")});
  settle(loop, host.initialize());
  settle(loop, host.startInitiallyPresentRuntimes());
  auto& container = *runtimeOf("d1")->container();

  player::NowPlaying now;
  now.track = player::PlayerTrack{};
  now.track->id = "t1";
  now.track->title = "Morning";
  now.intent = player::PlaybackIntent::playing;
  const auto before = published.size();
  // The fakes change two providers that watchRuntime() listens to, so at least two more snapshots
  // are expected.
  std::static_pointer_cast<FakeNowPlaying>(container.read(player::nowPlayingNotifierProvider.notifier()))->set(now);
  std::static_pointer_cast<FakeVolume>(container.read(player::volumeControllerProvider.notifier()))
      ->set({.level = 0.4, .muted = true});
  loop.runUntilIdle();
  EXPECT_GE(published.size(), before + 2) << "each change publishes";
  EXPECT_EQ(rowOf("d1").nowPlayingTitle, "Morning");
  EXPECT_TRUE(rowOf("d1").playing);
  // The level is 0.4, but a muted player shows 0 and not 40.
  EXPECT_EQ(rowOf("d1").volumePercent, 0) << "muted";

  // Both calls change the recovery state, but only the first goes from not lost to lost, so the
  // warning is expected once.
  auto recovery = container.read(player::outputRouteRecoveryProvider.notifier());
  recovery->markLost(true);
  recovery->requestRecovery();
  loop.runUntilIdle();
  int lost = 0;
  for (const auto& line : sink->summaries())
    lost += line == "W playback_host.output Device d1 lost its audio output (plays on once it has one again)";
  EXPECT_EQ(lost, 1) << "once, not on every later change\n" << ::testing::PrintToString(sink->summaries());

  // A runtime that stops for any other reason than a revocation changes only its row.
  settle(loop, runtimeOf("d1")->shutdown());
  EXPECT_EQ(viewOf("d1"), DeviceRuntimeView(DeviceRuntimeStoppedView{}));
  // No revocation was recorded before this stop, so the state listener does not call
  // persistRevocation() and the manifest stays at 1.
  EXPECT_EQ(host.controller()->manifest().generation(), 1) << "nothing was committed";
}

// --- Manifest commits -------------------------------------------------------------------------------------------

TEST_F(WindowsHostCoordinatorTest, TheFirstCommitContinuesAboveTheRememberedGeneration) {
  // A host that remembers generation 7 writes 8; one without a memory begins at 1. Starting at 1
  // in the first case too would put the new manifest below the one remembered.
  const struct {
    std::optional<std::int64_t> remembered;
    std::int64_t written;
  } cases[] = {{7, 8}, {std::nullopt, 1}};
  for (const auto& c : cases) {
    // The folder lives for one round. The coordinator is reset at the end of the round, before the
    // folder goes out of scope.
    storage::testing::TempDir area;
    manifestStore = std::make_shared<HostManifestStore>(area.path());
    auto& host = make(HostStartupUnconfigured{c.remembered});
    settle(loop, host.initialize());
    // d9 is not among the descriptors and d2 has no binding reference. So d1 is selected, and one
    // binding reference is written.
    settle(loop, host.commitManifest({player("d1"), player("d2", 1, false)}, std::nullopt, UsageMode::multi, "d9", "op-1"));
    const auto s = stored();
    EXPECT_EQ(s.manifest.generation(), c.written);
    EXPECT_EQ(s.manifest.selectedDeviceId(), "d1") << "an unknown selection falls to the first player";
    ASSERT_EQ(s.manifest.bindingReferences().size(), 1u);
    EXPECT_EQ(s.manifest.bindingReferences()[0], HostBindingReference("d1", "binding-d1"));
    ASSERT_NE(host.controller(), nullptr);
    EXPECT_EQ(host.controller()->roster().size(), 2u);

    // A second commit under the same operation raises the generation by one, from 8 to 9 in the
    // first case, and keeps one reference to op-1 instead of adding another.
    settle(loop, host.commitManifest({player("d1"), player("d2", 1, false)}, std::nullopt, UsageMode::multi,
                                     std::nullopt, "op-1"));
    EXPECT_EQ(stored().manifest.generation(), c.written + 1);
    EXPECT_EQ(stored().manifest.setupOperationReferences(), std::vector<SetupOperationReference>{
                                                                SetupOperationReference("op-1")});
    coordinator.reset();
  }
}

TEST_F(WindowsHostCoordinatorTest, CommitsRefuseAnotherCustomerBeforeWritingAnything) {
  auto& host = make(HostStartupUnconfigured{});
  settle(loop, host.initialize());
  // The descriptors of a manifest must agree on the customer and on its verification. The second
  // case keeps the customer id cust-1 and is refused for its last argument.
  const struct {
    const char* name;
    DeviceRuntimeDescriptor other;
  } cases[] = {
      {"another customer", player("d2", 1, true, "cust-2")},
      {"another verification", player("d2", 1, true, "cust-1", 1'700'000'000'001)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureKind(settleError(loop, host.commitManifest({player("d1"), c.other}, std::nullopt,
                                                                UsageMode::multi))),
              Kind::customerMismatch)
        << c.name;
  }
  // The refusal has to come before the store is touched, or a roster with two customers could be
  // on disk at the next start.
  EXPECT_FALSE(std::filesystem::exists(dir / "playback_host")) << "nothing was written";
  EXPECT_EQ(host.controller(), nullptr);

  installationId.reset();
  EXPECT_EQ(failureKind(settleError(loop, host.commitManifest({player("d1")}, std::nullopt, UsageMode::multi))),
            Kind::recoveryRequired)
      << "no installation identity";
}

TEST_F(WindowsHostCoordinatorTest, ARefusedRosterUpdateDoesNotWedgeTheNextCommit) {
  listOutputs({"d1"});
  auto& host = make(HostStartupUnconfigured{});
  settle(loop, host.initialize());
  // A signed-out host releases the routes it finds; these come with the setup.
  routeOutputs({"d1"});
  settle(loop, host.commitManifest({player("d1")}, std::nullopt, UsageMode::multi));
  // The route was made after initialize(), so the test hands in its current generation, which
  // startPresentRuntimes() compares with that of the route.
  settle(loop, host.startPresentRuntimes({{ep("d1"), routing->stateFor(PlaybackHostDeviceId::parse("d1"))->generation}}));
  ASSERT_TRUE(runtimeOf("d1"));

  // The store takes generation 2, but the roster refuses to replace a running descriptor.
  auto refused = settleError(loop, host.commitManifest({player("d1", 2)}, std::nullopt, UsageMode::multi));
  EXPECT_THROW(std::rethrow_exception(refused), StateError);
  EXPECT_EQ(stored().manifest.generation(), 2);
  EXPECT_EQ(host.controller()->manifest().generation(), 1);

  // With the runtime stopped, the same descriptor is accepted. The new manifest is number 3,
  // counted from the stored 2; counting from the controller's 1 would give 2 again and clash with
  // what is on disk.
  settle(loop, runtimeOf("d1")->shutdown());
  settle(loop, host.commitManifest({player("d1", 2)}, std::nullopt, UsageMode::multi));
  EXPECT_EQ(stored().manifest.generation(), 3);
  EXPECT_EQ(host.controller()->manifest().generation(), 3);
}

TEST_F(WindowsHostCoordinatorTest, ARevokedPlayerIsCommittedRevokedAndStaysRevoked) {
  listOutputs({"d1", "d2"});
  auto& host = make(HostStartupUnconfigured{});
  settle(loop, host.initialize());
  // A signed-out host releases the routes it finds; these come with the setup.
  routeOutputs({"d1", "d2"});
  settle(loop, host.commitManifest({player("d1"), player("d2")}, std::nullopt, UsageMode::multi));
  settle(loop, host.startPresentRuntimes({{ep("d1"), routing->stateFor(PlaybackHostDeviceId::parse("d1"))->generation},
                                          {ep("d2"), routing->stateFor(PlaybackHostDeviceId::parse("d2"))->generation}}));
  // The watcher's listener waits for the stopped state. The shutdown brings it, and the listener
  // then finds the revocation recorded and has d1 committed as revoked with generation 2.
  runtimeOf("d1")->recordServerRevocation();
  settle(loop, runtimeOf("d1")->shutdown());

  auto s = stored();
  EXPECT_EQ(s.manifest.generation(), 2);
  EXPECT_EQ(s.descriptors[0].status(), DeviceRuntimeStatus::revoked);
  EXPECT_EQ(s.descriptors[0].generation(), 2);
  EXPECT_EQ(viewOf("d1"), DeviceRuntimeView(DeviceRuntimeRevokedView{}));
  EXPECT_FALSE(host.isWatched("d1"));

  // A later commit of the active descriptor keeps the player revoked.
  settle(loop, host.commitManifest({player("d1"), player("d2")}, std::nullopt, UsageMode::multi));
  // The commit passed an active descriptor for d1, as a caller with an old copy would. The revoked
  // status already held wins over it.
  s = stored();
  EXPECT_EQ(s.manifest.generation(), 3);
  EXPECT_EQ(s.descriptors[0].status(), DeviceRuntimeStatus::revoked);
}

TEST_F(WindowsHostCoordinatorTest, ARevocationThatCannotBeWrittenIsLoggedAndTheRowShowsStopped) {
  listOutputs({"d1"});
  auto& host = make(HostStartupUnconfigured{});
  settle(loop, host.initialize());
  // A signed-out host releases the routes it finds; these come with the setup.
  routeOutputs({"d1"});
  settle(loop, host.commitManifest({player("d1")}, std::nullopt, UsageMode::multi));
  settle(loop, host.startPresentRuntimes({{ep("d1"), routing->stateFor(PlaybackHostDeviceId::parse("d1"))->generation}}));
  // The revoked descriptor's file cannot be written: a folder holds its name.
  std::filesystem::create_directories(dir / "playback_host" / "devices" / "d1" / "descriptor.2.json");
  const auto before = published.size();
  // The same steps as in the test before, but now the commit fails. The listener in watchRuntime()
  // ignores the result of persistRevocation(), so the failure has to show in the log.
  runtimeOf("d1")->recordServerRevocation();
  settle(loop, runtimeOf("d1")->shutdown());

  // The failed commit leaves the stored manifest at 1, with d1 not yet revoked in it, so the row
  // says stopped and not revoked.
  EXPECT_EQ(stored().manifest.generation(), 1);
  EXPECT_EQ(viewOf("d1"), DeviceRuntimeView(DeviceRuntimeStoppedView{}));
  EXPECT_TRUE(host.isWatched("d1"));
  bool logged = false;
  for (const auto& r : sink->records)
    logged |= r.tag == "playback_host.runtime" && r.message == "Could not persist revoked Device d1" && r.error;
  EXPECT_TRUE(logged) << ::testing::PrintToString(sink->summaries());
  EXPECT_GT(published.size(), before) << "the runtime's own changes still publish";
}

// --- Output operations ------------------------------------------------------------------------------------------

TEST_F(WindowsHostCoordinatorTest, ListingNamesEachOutputsHolderAndRenewsTheSelections) {
  bindOutputs({"d1"});
  listOutputs({"d1", "free"});
  auto& host = ready({player("d1")});
  // Listing needs the initialised host; before that the error is a StateError and no presentation
  // failure.
  EXPECT_THROW(std::rethrow_exception(settleError(loop, host.list())), StateError);
  settle(loop, host.initialize());
  const auto first = settle(loop, host.list());
  ASSERT_EQ(first.size(), 2u);
  // Selections are numbered on across lists: the first list gives 1 and 2, the second 3 and 4. An
  // old id can therefore not come to mean another output.
  EXPECT_EQ(first[0].selectionId, "output-selection-1");
  EXPECT_EQ(first[0].label, "Speaker d1");
  EXPECT_EQ(first[0].ownerDeviceId, "d1");
  EXPECT_EQ(first[0].ownerDeviceName, "Player d1");
  EXPECT_EQ(first[1].selectionId, "output-selection-2");
  EXPECT_FALSE(first[1].ownerDeviceId);
  // The free output may go to d2, while the one that d1 holds may not.
  EXPECT_TRUE(first[1].availableTo("d2"));
  EXPECT_FALSE(first[0].availableTo("d2"));

  const auto second = settle(loop, host.list());
  EXPECT_EQ(second[0].selectionId, "output-selection-3");
  // Selection 2 named the output called free, which is still listed. It is refused all the same,
  // while 4, its number in the new list, is played.
  EXPECT_EQ(failureKind(settleError(loop, host.play(std::chrono::seconds(2), "output-selection-2"))),
            Kind::outputUnavailable)
      << "an earlier list's selection is gone";
  settle(loop, host.play(std::chrono::seconds(2), "output-selection-4"));
  EXPECT_EQ(listened, std::vector<std::string>{"pulse/free"});
}

TEST_F(WindowsHostCoordinatorTest, AListenTestFailsWhenItFailsOrTheOutputsChangeMeanwhile) {
  listOutputs({"a"});
  auto& host = make(HostStartupUnconfigured{});
  settle(loop, host.initialize());
  settle(loop, host.list());
  // A listen test that fails by itself is reported as outputUnavailable. It does not use up the
  // selection: the second attempt below passes the same id.
  listenResult = std::make_exception_ptr(StateError("diagnostic endpoint is unavailable"));
  EXPECT_EQ(failureKind(settleError(loop, host.play(std::chrono::seconds(2), "output-selection-1"))),
            Kind::outputUnavailable);
  listenResult = nullptr;
  // The listen test itself succeeds this time. The list changes while it runs, and that alone must
  // fail the operation, with the reason kept as the cause.
  duringListen = [this] { listOutputs({"a", "b"}); };
  auto changed = settleError(loop, host.play(std::chrono::seconds(2), "output-selection-1"));
  EXPECT_EQ(failureKind(changed), Kind::outputUnavailable);
  try {
    std::rethrow_exception(changed);
  } catch (const HostPresentationFailure& f) {
    try {
      std::rethrow_exception(f.cause());
    } catch (const StateError& e) {
      EXPECT_STREQ(e.what(), "endpoint inventory changed during listen test");
    }
  }
}

// --- Recovery ---------------------------------------------------------------------------------------------------

TEST_F(WindowsHostCoordinatorTest, ARepairedManifestBecomesTheRosterAndItsPlayersStart) {
  bindOutputs({"d1", "d2"});
  listOutputs({"d1", "d2"});
  // The lambda below refers to this vector, so it has to live until recover() has run.
  const std::vector<DeviceRuntimeDescriptor> players{player("d1"), player("d2")};
  manifestRepair = [&] {
    return async::Future<HostManifestRepairResult>::value(
        HostManifestRepaired{HostManifestLoaded{manifestOf(4, players, UsageMode::multi, "d2"), players}});
  };
  auto& host = make(HostStartupManifestRecoveryRequired{"Host configuration requires recovery.", {}});
  settle(loop, host.initialize());
  EXPECT_EQ(settle(loop, host.recover()), (HostSetupCompletion{"d2", "Player d2", "Bar"}));
  EXPECT_EQ(host.snapshot().surface, HostSurface(HostSurfaceRunning{}));
  EXPECT_EQ(built(), (std::vector<std::string>{"d1", "d2"}));
  // adoptRecovered() has reset the remembered generations, so the normal first pass finds nothing
  // to do and no player is built twice.
  settle(loop, host.startInitiallyPresentRuntimes());
  EXPECT_EQ(built().size(), 2u) << "recovery consumed the first pass";
}

TEST_F(WindowsHostCoordinatorTest, ASignedOutRepairLeavesTheHostUnconfigured) {
  bindOutputs({"d1"});
  // The repair finds that the host was signed out at generation 6. recover() then has no player to
  // return and fails, yet it leaves the host ready for a new setup: unconfigured, with the stored
  // routes removed.
  manifestRepair = [] { return async::Future<HostManifestRepairResult>::value(HostManifestRepairSignedOut{6}); };
  auto& host = make(HostStartupManifestRecoveryRequired{"Host configuration requires recovery.", {}});
  settle(loop, host.initialize());
  EXPECT_EQ(failureKind(settleError(loop, host.recover())), Kind::recoveryRequired);
  EXPECT_EQ(host.snapshot().surface, HostSurface(HostSurfaceUnconfigured{}));
  EXPECT_TRUE(bindingsPort->removed);
  // The next setup continues above the signed-out generation.
  settle(loop, host.commitManifest({player("d1")}, std::nullopt, UsageMode::single));
  EXPECT_EQ(stored().manifest.generation(), 7);
}

TEST_F(WindowsHostCoordinatorTest, RecoveryFailuresAreRecoveryRequired) {
  // Covers several ways out of runRecovery(): a repair that fails, a repair without a player, a
  // legacy recovery that fails, and neither callback set. Whatever the cause, the caller gets the
  // same kind.
  const struct {
    const char* name;
    std::function<async::Future<HostManifestRepairResult>()> repair;
    std::function<async::Future<HostManifestLoaded>()> legacy;
    HostStartupOutcome outcome;
  } cases[] = {
      {"repair fails", [] { return async::Future<HostManifestRepairResult>::error(StateError("no descriptor")); }, nullptr,
       HostStartupManifestRecoveryRequired{"Host configuration requires recovery.", {}}},
      {"repair finds nobody",
       [] {
         return async::Future<HostManifestRepairResult>::value(
             HostManifestRepaired{HostManifestLoaded{manifestOf(2, {}), {}}});
       },
       nullptr, HostStartupManifestRecoveryRequired{"Host configuration requires recovery.", {}}},
      {"upgrade fails", nullptr, [] { return async::Future<HostManifestLoaded>::error(StateError("offline")); },
       HostStartupUpgradeRecoveryRequired{"journal damaged"}},
      {"nothing to recover", nullptr, nullptr, HostStartupUpgradeResuming{"legacyUpgradeAwaitingNetwork"}},
  };
  for (const auto& c : cases) {
    // Both callbacks are set in each round, so that none is left over from the case before, and
    // before make() builds the next host.
    manifestRepair = c.repair;
    legacyRecovery = c.legacy;
    auto& host = make(c.outcome);
    settle(loop, host.initialize());
    EXPECT_EQ(failureKind(settleError(loop, host.recover())), Kind::recoveryRequired) << c.name;
    // A recovery that fails must not leave a roster behind.
    EXPECT_EQ(host.controller(), nullptr) << c.name;
  }
}

TEST_F(WindowsHostCoordinatorTest, AResumedUpgradeOfOnePlayerBecomesReady) {
  bindOutputs({"d1"});
  listOutputs({"d1"});
  // No manifest repair is set, so recover() goes on to the legacy path, which accepts exactly one
  // descriptor. d1 is already bound and listed, so the player starts as part of the recovery.
  legacyRecovery = [] {
    return async::Future<HostManifestLoaded>::value(HostManifestLoaded{manifestOf(1, {player("d1")}), {player("d1")}});
  };
  auto& host = make(HostStartupUpgradeRecoveryRequired{"journal damaged"});
  settle(loop, host.initialize());
  EXPECT_EQ(settle(loop, host.recover()), (HostSetupCompletion{"d1", "Player d1", "Bar"}));
  EXPECT_EQ(host.snapshot().surface, HostSurface(HostSurfaceRunning{}));
  EXPECT_EQ(built(), std::vector<std::string>{"d1"});
}

}  // namespace
}  // namespace yosk::playback_host
