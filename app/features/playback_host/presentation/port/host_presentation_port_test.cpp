/*
 * Checks the providers over a fake port whose snapshots are published by hand through a broadcast
 * stream. Each test builds a container with the port overridden, listens to a provider and runs
 * the loop until idle, since published snapshots reach the listeners through it. The expectations
 * then follow one publication down the chain: to the snapshot, to the revision, and to the number
 * of times the outputs were listed.
 */
#include "features/playback_host/presentation/port/host_presentation_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/utils/errors.h"

namespace yosk::playback_host {
namespace {

// Most operations answer at once with an empty or fixed value; the tests work with the snapshot,
// the stream and the listing count.
class FakePort final : public HostPresentationPort {
 public:
  HostPresentationSnapshot snapshot() const override { return current; }
  async::Stream<HostPresentationSnapshot> changes() const override { return controller.stream(); }
  std::optional<HostAuthorization> authorization() const override { return std::nullopt; }
  async::Future<HostAuthorization> authenticate(std::string, std::string) override {
    return async::Future<HostAuthorization>::value({});
  }
  async::Future<HostPairingChallenge> beginPairing() override { return async::Future<HostPairingChallenge>::value({}); }
  async::Future<HostPairingPollResult> pollPairing(std::string) override {
    return async::Future<HostPairingPollResult>::value({});
  }
  async::Future<HostSetupCompletion> commitSetup(HostSetupCommitRequest) override {
    return async::Future<HostSetupCompletion>::value({});
  }
  async::Future<void> changeUsageMode(std::string, UsageMode) override { return async::Future<void>::value(); }
  async::Future<void> refreshZoneQuotas() override { return async::Future<void>::value(); }
  async::Future<void> cancelSetupSession() override { return async::Future<void>::value(); }
  async::Future<HostSetupCompletion> recoverProvisioning() override {
    return async::Future<HostSetupCompletion>::value({"d1", "Player d1", "Bar"});
  }
  async::Future<std::vector<HostAudioEndpoint>> listEndpoints() override {
    ++listings;
    HostAudioEndpoint e;
    // The count is part of the id, so the results of two listings can be told apart.
    e.selectionId = "output-selection-" + std::to_string(listings);
    return async::Future<std::vector<HostAudioEndpoint>>::value({e});
  }
  async::Future<void> playListenTest(std::string) override { return async::Future<void>::value(); }
  async::Future<void> rebindOutput(std::string, std::string) override { return async::Future<void>::value(); }
  async::Future<void> retryBoundOutput(std::string) override { return async::Future<void>::value(); }
  async::Future<void> togglePlayback(std::string) override { return async::Future<void>::value(); }
  async::Future<void> selectDeviceView(std::string) override { return async::Future<void>::value(); }
  async::Future<HostDeviceRemovalResult> removeDevice(std::string, std::string) override {
    return async::Future<HostDeviceRemovalResult>::value({HostDeviceRemovalState::removed});
  }
  async::Future<void> requestExit() override { return async::Future<void>::value(); }
  // Stores the snapshot before sending it, so snapshot() and the stream agree. Leaving out `host`
  // puts the name back to "Front desk".
  void publish(std::int64_t revision, std::string host = "Front desk") {
    current.outputInventoryRevision = revision;
    current.hostName = std::move(host);
    controller.add(current);
  }

  int listings = 0;
  HostPresentationSnapshot current = [] {
    HostPresentationSnapshot s;
    s.surface = HostSurfaceUnconfigured{};
    s.hostName = "Front desk";
    return s;
  }();
  // A broadcast stream can be listened to again, which the provider does when it is rebuilt after
  // an error.
  async::StreamController<HostPresentationSnapshot> controller =
      async::StreamController<HostPresentationSnapshot>::broadcast();
};

// The container has no override here, so the provider's own function runs and throws.
TEST(HostPresentationPortTest, ThePortMustBeOverridden) {
  async::ManualEventLoop loop;
  di::ProviderContainer container;
  try {
    container.read(hostPresentationPortProvider);
    // Reached only if the read did not throw; without it the test would pass silently in that
    // case.
    ADD_FAILURE() << "no error";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "hostPresentationPortProvider must be overridden on Windows");
  }
  // This provider has a value of its own and needs no override.
  EXPECT_TRUE(container.read(windowsHostPlatformProvider));
}

TEST(HostPresentationPortTest, TheSnapshotIsThereAtOnceAndFollowsEveryChange) {
  async::ManualEventLoop loop;
  auto port = std::make_shared<FakePort>();
  // Set before the container exists, so that 3 can only come from the port's current snapshot and
  // not from a publication.
  port->current.outputInventoryRevision = 3;
  di::ProviderContainer container(
      {hostPresentationPortProvider.overrideWithValue(std::static_pointer_cast<HostPresentationPort>(port))});
  // May also hold the 0 reported while the snapshot loads, so the checks below look at the last
  // entry and at how often 3 occurs, not at the whole list.
  std::vector<std::int64_t> revisions;
  auto listening = container.listen(
      hostOutputInventoryRevisionProvider,
      [&](const std::optional<std::int64_t>&, const std::int64_t& next) { revisions.push_back(next); },
      {.fireImmediately = true});
  loop.runUntilIdle();
  const auto first = container.read(hostSnapshotProvider);
  ASSERT_NE(first.settled(), nullptr) << "the current snapshot comes first";
  EXPECT_EQ(first.settled()->outputInventoryRevision, 3);

  // Only the name differs: the snapshot provider must pass it on, while the revision provider must
  // stay quiet.
  port->publish(3, "Back office");  // the revision stays
  loop.runUntilIdle();
  EXPECT_EQ(container.read(hostSnapshotProvider).settled()->hostName, "Back office");
  port->publish(4);
  loop.runUntilIdle();
  EXPECT_EQ(container.read(hostOutputInventoryRevisionProvider), 4);
  EXPECT_EQ(revisions.back(), 4);
  // Revision 3 was in both the first snapshot and the renamed one, yet it may be reported just
  // once.
  EXPECT_EQ(std::count(revisions.begin(), revisions.end(), 3), 1) << "a change without a new revision is not one";
}

TEST(HostPresentationPortTest, AFailedSnapshotStreamIsTheProvidersErrorUntilItIsReadAgain) {
  async::ManualEventLoop loop;
  auto port = std::make_shared<FakePort>();
  di::ProviderContainer container(
      {hostPresentationPortProvider.overrideWithValue(std::static_pointer_cast<HostPresentationPort>(port))});
  // The callbacks do nothing; the listener is there to start the provider and keep it in use while
  // the stream fails.
  auto listening = container.listen(
      hostSnapshotProvider, [](const auto&, const auto&) {}, {.onError = [](std::exception_ptr) {}});
  loop.runUntilIdle();
  port->controller.addError(StateError("host gone"));
  loop.runUntilIdle();
  EXPECT_TRUE(container.read(hostSnapshotProvider).hasError());
  // Rebuilding the provider reads port->snapshot() again, so a settled value returns although
  // nothing new was published.
  container.invalidate(hostSnapshotProvider);
  loop.runUntilIdle();
  ASSERT_NE(container.read(hostSnapshotProvider).settled(), nullptr);
}

TEST(HostPresentationPortTest, OutputsAreListedAgainOnlyWhenTheRevisionChanges) {
  async::ManualEventLoop loop;
  auto port = std::make_shared<FakePort>();
  di::ProviderContainer container(
      {hostPresentationPortProvider.overrideWithValue(std::static_pointer_cast<HostPresentationPort>(port))});
  std::vector<std::string> seen;
  auto record = [&](const std::optional<di::AsyncValue<std::vector<HostAudioEndpoint>>>&,
                    const di::AsyncValue<std::vector<HostAudioEndpoint>>& next) {
    // Loading states have no settled value and are skipped, so `seen` grows by one for each
    // finished listing.
    if (const auto* v = next.settled()) seen.push_back(v->front().selectionId);
  };
  // The two keys stand for a player's picker and for setup, which has no player yet. Both handles
  // stay in scope to the end, because the endpoint providers are disposed of automatically once
  // unused.
  auto forPlayer = container.listen(hostOutputEndpointsProvider(std::string("d1")), record, {.fireImmediately = true});
  auto forSetup = container.listen(hostOutputEndpointsProvider(std::nullopt), record, {.fireImmediately = true});
  loop.runUntilIdle();
  EXPECT_EQ(port->listings, 2) << "each key lists for itself";
  // Revision 0 is the one already in effect, so only the host name changes.
  port->publish(0, "Back office");
  loop.runUntilIdle();
  EXPECT_EQ(port->listings, 2) << "a snapshot without a new revision lists nothing";
  port->publish(1);
  loop.runUntilIdle();
  // Two listings from the start plus one for each key after the revision went from 0 to 1 make
  // four.
  EXPECT_EQ(port->listings, 4) << "both keys list again";
  // Each of the four listings also reached its listener, two in the first round and two in the
  // second.
  EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
}  // namespace yosk::playback_host
