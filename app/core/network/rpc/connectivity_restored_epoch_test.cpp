/*
 * Drives the epoch notifier and the refetch helper on a manual event loop, so the debounce is
 * checked to the millisecond without real waiting. The first two tests signal the notifier
 * directly; the third listens to a provider whose load fails or succeeds by a file-level flag and
 * counts its builds. That flag and counter outlive a test, so they are reset before listening
 * starts.
 */
#include "core/network/rpc/connectivity_restored_epoch.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"

namespace yosk::network {
namespace {

using namespace std::chrono_literals;

TEST(ConnectivityRestoredEpoch, ABurstRaisesTheEpochOnceThreeSecondsAfterTheLastSignal) {
  async::ManualEventLoop loop;
  di::ProviderContainer container;
  std::vector<int> seen;
  auto sub = container.listen(connectivityRestoredEpochProvider,
                              [&](const std::optional<int>&, const int& next) { seen.push_back(next); });
  auto epoch = container.read(connectivityRestoredEpochProvider.notifier());
  const auto start = loop.now();
  // The signals fall at 0, 1, 2, 3 and 4 s and the loop leaves the clock at 5 s, so the raise is
  // due at 7 s.
  for (int i = 0; i < 5; ++i) {
    epoch->signalRestored();
    loop.advance(1s);
  }
  EXPECT_EQ(container.read(connectivityRestoredEpochProvider), 0);
  loop.advance(1999ms);  // 2.999 s after the fifth signal
  EXPECT_EQ(container.read(connectivityRestoredEpochProvider), 0);
  loop.advance(1ms);
  EXPECT_EQ(container.read(connectivityRestoredEpochProvider), 1);
  EXPECT_EQ(loop.now() - start, 4s + 3s);
  loop.advance(1h);
  EXPECT_EQ(seen, std::vector<int>{1});

  // Signals 3 s or more apart raise it each time.
  epoch->signalRestored();
  loop.advance(3s);
  epoch->signalRestored();
  loop.advance(3s);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(ConnectivityRestoredEpoch, DisposalCancelsAPendingRaise) {
  async::ManualEventLoop loop;
  auto container = std::make_unique<di::ProviderContainer>();
  auto epoch = container->read(connectivityRestoredEpochProvider.notifier());
  epoch->signalRestored();
  // Less than the 3 s debounce, so the raise is still pending when the container goes.
  loop.advance(2s);
  container->dispose();
  loop.advance(10s);  // nothing fires into the disposed notifier
  epoch->signalRestored();
  loop.advance(10s);
}

// A provider whose loads fail until told otherwise.
int loads = 0;
bool failLoads = true;
const auto flakyProvider = di::FutureProvider<int>("flakyProvider", [](di::Ref ref) -> async::Future<int> {
  ++loads;
  // A successful load yields its own build number, so the settled 3 below must come from the third
  // build.
  auto load = failLoads ? async::Future<int>::error(StateError("offline")) : async::Future<int>::value(loads);
  return refetchAfterReconnectIfFailed(ref, std::move(load));
});

TEST(ConnectivityRestoredEpoch, AFailedLoadReloadsOnEachNextEpochUntilItSucceeds) {
  async::ManualEventLoop loop;
  di::ProviderContainer container;
  loads = 0;
  failLoads = true;
  auto sub = container.listen(flakyProvider, [](const auto&, const auto&) {});
  loop.runUntilIdle();
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(container.read(flakyProvider).hasError());

  auto epoch = container.read(connectivityRestoredEpochProvider.notifier());
  epoch->signalRestored();
  loop.advance(3s);
  EXPECT_EQ(loads, 2);  // reloaded once, failed again
  epoch->signalRestored();
  // Flipping the flag after the signal is early enough: the load is chosen when the provider
  // rebuilds, 3 s later.
  failLoads = false;
  loop.advance(3s);
  EXPECT_EQ(loads, 3);
  ASSERT_NE(container.read(flakyProvider).settled(), nullptr);
  EXPECT_EQ(*container.read(flakyProvider).settled(), 3);

  epoch->signalRestored();  // a successful load never reloads this way
  loop.advance(3s);
  EXPECT_EQ(loads, 3);
}

}  // namespace
}  // namespace yosk::network
