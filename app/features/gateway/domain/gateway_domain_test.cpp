/*
 * Checks the back-off ranges, the process identity and the snapshot copies. Randomness is replaced
 * by fixed draws or fixed bytes where exact values are expected; with the real sources the tests
 * check just range, format and distinctness.
 */
#include <gtest/gtest.h>

#include <set>

#include "features/gateway/domain/app_process_identity.h"
#include "features/gateway/domain/gateway_connection_snapshot.h"
#include "features/gateway/domain/reconnect_backoff.h"

namespace yosk::gateway {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// 8-4-4-4-12 lower-case hex digits, version 4, variant 10xx.
bool isV4Uuid(const std::string& id) {
  // Checked first so that the fixed positions 14 and 19 read below exist.
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = id[i];
    // Fails both for a dash in a digit's place and for a digit in a dash's place.
    if (dash != (c == '-')) return false;
    if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // Position 14 opens the third group and holds the version; position 19 opens the fourth, where
  // variant bits 10xx leave 8, 9, a or b.
  return id[14] == '4' && std::string("89ab").find(id[19]) != std::string::npos;
}

// The cap doubles from 1000 ms: the fifth wait has 1000 << 4 = 16000, and the sixth would have
// 32000 but is held at 30000, which gives 15000 to 30000 from there on.
TEST(ReconnectBackoffTest, RangesGrowFromHalfASecondToTheThirtySecondCap) {
  // Each attempt's [lo, hi] with the defaults: the lowest and highest draw.
  const std::pair<Ms, Ms> expected[] = {
      {500ms, 1000ms}, {1000ms, 2000ms}, {2000ms, 4000ms}, {4000ms, 8000ms}, {8000ms, 16000ms},
      {15000ms, 30000ms}, {15000ms, 30000ms}, {15000ms, 30000ms},
  };
  // Two back-offs in step: one always draws the bottom of the range, one the top.
  std::vector<std::int64_t> lows;
  ReconnectBackoff low(ReconnectBackoff::kDefaultBase, ReconnectBackoff::kDefaultMaximum, [&](std::int64_t lo, std::int64_t) {
    lows.push_back(lo);
    return lo;
  });
  ReconnectBackoff top(ReconnectBackoff::kDefaultBase, ReconnectBackoff::kDefaultMaximum, [](std::int64_t, std::int64_t hi) { return hi; });
  int attempt = 0;
  for (const auto& [lo, hi] : expected) {
    EXPECT_EQ(low.next(), lo) << attempt;
    EXPECT_EQ(top.next(), hi) << attempt;
    EXPECT_EQ(low.attempt(), ++attempt);
  }
  // The draw starts at 0 because next() adds the fixed half itself.
  for (auto lo : lows) EXPECT_EQ(lo, 0);
}

TEST(ReconnectBackoffTest, ShiftIsClampedAndResetStartsOver) {
  // The maximum of 2^40 ms is far above what the shift can reach, so the shift limit alone decides
  // the result. Drawing the top makes each wait equal to its cap.
  ReconnectBackoff backoff(1ms, Ms(std::int64_t{1} << 40), [](std::int64_t, std::int64_t hi) { return hi; });
  for (int i = 0; i < 30; ++i) backoff.next();
  // Past 20 attempts the shift stays at 20.
  EXPECT_EQ(backoff.next(), Ms(std::int64_t{1} << 20));
  backoff.reset();
  EXPECT_EQ(backoff.attempt(), 0);
  // With a cap of 1 ms the fixed half rounds down to 0 and the draw supplies the whole 1 ms.
  EXPECT_EQ(backoff.next(), 1ms);
}

TEST(ReconnectBackoffTest, DefaultSourceStaysInRange) {
  ReconnectBackoff backoff;
  const Ms first = backoff.next();
  EXPECT_GE(first, 500ms);
  EXPECT_LE(first, 1000ms);
}

TEST(AppProcessIdentityTest, IsAVersion4UuidInLowerCase) {
  // All ones and all zeros show that just the version and variant bits are overwritten: the third
  // group starts with 4 in both, the fourth with b or 8.
  const auto fixed = createAppProcessIdentity([](std::array<std::uint8_t, 16>& b) { b.fill(0xFF); });
  EXPECT_EQ(fixed, "ffffffff-ffff-4fff-bfff-ffffffffffff");
  const auto zero = createAppProcessIdentity([](std::array<std::uint8_t, 16>& b) { b.fill(0x00); });
  EXPECT_EQ(zero, "00000000-0000-4000-8000-000000000000");

  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    auto id = createAppProcessIdentity();
    EXPECT_TRUE(isV4Uuid(id)) << id;
    seen.insert(id);
  }
  // The set drops duplicates, so a size of 8 means that the eight identities all differ.
  EXPECT_EQ(seen.size(), 8u);
  // One value per process, whoever asks.
  EXPECT_EQ(appProcessIdentity(), appProcessIdentity());
  EXPECT_TRUE(isV4Uuid(appProcessIdentity()));
}

TEST(GatewayConnectionSnapshotTest, CopyWithKeepsWhatIsNotGiven) {
  const auto first = GatewayConnectionSnapshot::initial("id-1");
  EXPECT_EQ(first.state, GatewayConnectionState::connecting);
  EXPECT_EQ(first.clientInstanceId, "id-1");
  EXPECT_FALSE(first.lastFrameAt || first.lastCommandAt || first.lastKeepaliveAt);
  EXPECT_EQ(first.lastDisconnectCategory, GatewayDisconnectCategory::none);
  EXPECT_FALSE(first.periodicHealthEnabled);

  // A fixed time, so the comparisons don't depend on the clock.
  const auto t = std::chrono::system_clock::time_point(10s);
  auto next = first.copyWith({.state = GatewayConnectionState::connected, .lastFrameAt = t,
                              .periodicHealthEnabled = true});
  EXPECT_EQ(next.state, GatewayConnectionState::connected);
  EXPECT_EQ(next.lastFrameAt, t);
  EXPECT_TRUE(next.periodicHealthEnabled);
  // Names one field only; the checks below show that the time, state and id from the earlier
  // copies survive.
  auto later = next.copyWith({.lastDisconnectCategory = GatewayDisconnectCategory::timeout});
  EXPECT_EQ(later.lastFrameAt, t);  // never set back to none
  EXPECT_EQ(later.state, GatewayConnectionState::connected);
  EXPECT_EQ(later.lastDisconnectCategory, GatewayDisconnectCategory::timeout);
  EXPECT_EQ(later.clientInstanceId, "id-1");
}

}  // namespace
}  // namespace yosk::gateway
