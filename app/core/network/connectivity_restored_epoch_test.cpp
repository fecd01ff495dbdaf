/*
 * Checks the debounce and the disposal of ConnectivityRestoredEpoch on a ManualEventLoop, where
 * time moves only through advance().
 */
#include "core/network/connectivity_restored_epoch.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"

namespace yosk::network {
namespace {

using namespace std::chrono_literals;

TEST(ConnectivityRestoredEpoch, ABurstRaisesTheEpochOnceThreeSecondsAfterTheLastSignal) {
  async::ManualEventLoop loop;
  ConnectivityRestoredEpoch epoch;
  std::vector<int> seen;
  auto subscription = epoch.changes().listen([&](int value) { seen.push_back(value); });
  loop.runUntilIdle();
  seen.clear();  // the replayed 0

  const auto start = loop.now();
  // The signals fall at 0, 1, 2, 3 and 4 s, so the raise is due at 7 s. The loop leaves the clock
  // at 5 s, 1 s after the last signal.
  for (int i = 0; i < 5; ++i) {
    epoch.signalRestored();
    loop.advance(1s);
  }
  EXPECT_EQ(epoch.state(), 0);
  loop.advance(1999ms);  // 2.999 s after the fifth signal
  EXPECT_EQ(epoch.state(), 0);
  loop.advance(1ms);
  EXPECT_EQ(epoch.state(), 1);
  EXPECT_EQ(loop.now() - start, 4s + 3s);
  loop.advance(1h);
  EXPECT_EQ(seen, std::vector<int>{1});

  // Signals 3 s or more apart raise it each time.
  epoch.signalRestored();
  loop.advance(3s);
  epoch.signalRestored();
  loop.advance(3s);
  EXPECT_EQ(epoch.state(), 3);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(ConnectivityRestoredEpoch, DisposingCancelsAPendingRaise) {
  async::ManualEventLoop loop;
  ConnectivityRestoredEpoch epoch;
  epoch.signalRestored();
  // Still inside the 3 s window, so the raise is pending when dispose() is called.
  loop.advance(2s);
  epoch.dispose();
  loop.advance(10s);
  EXPECT_EQ(epoch.state(), 0);
  // A signal after disposal must not start a new timer.
  epoch.signalRestored();
  loop.advance(10s);
  EXPECT_EQ(epoch.state(), 0);
}

}  // namespace
}  // namespace yosk::network
