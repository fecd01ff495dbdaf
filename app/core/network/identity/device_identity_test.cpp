#include "core/network/identity/device_identity.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/network/testing/memory_secure_storage.h"

namespace yosk::network {
namespace {

using namespace std::chrono_literals;

class DeviceIdentityTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  testing::ScopedMemorySecureStorage secure;
  std::map<std::string, std::string>& entries = secure.storage->entries;

  template <class P>
  auto settled(di::ProviderContainer& container, const P& provider) {
    container.read(provider);  // creates it
    loop.runUntilIdle();
    return container.read(provider);
  }
};

TEST_F(DeviceIdentityTest, HydratesFromSecureStorage) {
  entries[kDeviceTokenKey] = "ydt_stored";
  di::ProviderContainer container;
  EXPECT_TRUE(container.read(deviceTokenControllerProvider).isLoading());
  EXPECT_EQ(container.read(deviceTokenControllerProvider.notifier())->currentToken(), std::nullopt);
  auto state = settled(container, deviceTokenControllerProvider);
  ASSERT_TRUE(state.hasValue());
  EXPECT_EQ(*state.value(), "ydt_stored");
  EXPECT_EQ(container.read(deviceTokenControllerProvider.notifier())->currentToken(), "ydt_stored");
}

TEST_F(DeviceIdentityTest, ASaveFollowedAtOnceByAClearEndsEmpty) {
  di::ProviderContainer container;
  settled(container, deviceTokenControllerProvider);
  auto controller = container.read(deviceTokenControllerProvider.notifier());
  auto save = controller->save("ydt_a");
  auto clear = controller->clear();
  auto state = settled(container, deviceTokenControllerProvider);
  EXPECT_FALSE(save.hasError());
  EXPECT_FALSE(clear.hasError());
  EXPECT_EQ(*state.value(), std::nullopt);
  EXPECT_FALSE(entries.count(kDeviceTokenKey));
}

TEST_F(DeviceIdentityTest, ARebuildDuringASaveReturnsTheSavedToken) {
  // A store whose writes take a virtual second.
  class SlowStore : public DeviceTokenStore {
   public:
    std::optional<std::string> value = "ydt_old";
    async::Future<std::optional<std::string>> read() override { return async::Future<std::optional<std::string>>::value(value); }
    async::Future<void> write(std::string v) override {
      co_await async::delay(1s);
      value = std::move(v);
    }
    async::Future<void> clear() override {
      value.reset();
      return async::Future<void>::value();
    }
  };
  auto store = std::make_shared<SlowStore>();
  di::ProviderContainer container({deviceTokenStoreProvider.overrideWithValue(store)});
  settled(container, deviceTokenControllerProvider);
  auto save = container.read(deviceTokenControllerProvider.notifier())->save("ydt_new");
  container.invalidate(deviceTokenControllerProvider);
  loop.advance(5s);
  EXPECT_EQ(*container.read(deviceTokenControllerProvider).value(), "ydt_new");
}

TEST_F(DeviceIdentityTest, AFailedSaveRepublishesTheEarlierTokenAndRethrows) {
  di::ProviderContainer container;
  settled(container, deviceTokenControllerProvider);
  auto controller = container.read(deviceTokenControllerProvider.notifier());
  auto first = controller->save("ydt_a");
  loop.runUntilIdle();
  secure.storage->failWrites = true;
  auto second = controller->save("ydt_b");
  loop.runUntilIdle();
  EXPECT_TRUE(async::isError<StateError>(second.errorPtr()));
  EXPECT_EQ(controller->currentToken(), "ydt_a");
  EXPECT_EQ(entries[kDeviceTokenKey], "ydt_a");
}

TEST_F(DeviceIdentityTest, ClearIfCurrentOnlyClearsThePublishedToken) {
  entries[kDeviceTokenKey] = "ydt_b";
  di::ProviderContainer container;
  settled(container, deviceTokenControllerProvider);
  auto controller = container.read(deviceTokenControllerProvider.notifier());
  auto other = controller->clearIfCurrent("ydt_a");
  loop.runUntilIdle();
  EXPECT_EQ(entries[kDeviceTokenKey], "ydt_b");
  EXPECT_EQ(secure.storage->deletes, 0);
  // While a write is in flight it does nothing either.
  auto save = controller->save("ydt_c");
  auto during = controller->clearIfCurrent("ydt_b");
  loop.runUntilIdle();
  EXPECT_EQ(controller->currentToken(), "ydt_c");
  auto same = controller->clearIfCurrent("ydt_c");
  loop.runUntilIdle();
  EXPECT_EQ(controller->currentToken(), std::nullopt);
  EXPECT_FALSE(entries.count(kDeviceTokenKey));
}

TEST_F(DeviceIdentityTest, PairingRecordsOfEveryShape) {
  struct Case {
    std::optional<std::string> stored;
    bool error;
    std::optional<std::string> zoneId;
  };
  const Case cases[] = {
      {std::nullopt, false, std::nullopt},
      {"", false, std::nullopt},
      {R"({"deviceId":"d","branchId":"b7"})", false, "b7"},
      {R"(["a list"])", false, std::nullopt},
      {"not json at all", true, std::nullopt},
  };
  for (const auto& c : cases) {
    entries.erase(kPairedDeviceKey);
    if (c.stored) entries[kPairedDeviceKey] = *c.stored;
    di::ProviderContainer container;
    auto state = settled(container, pairedDeviceControllerProvider);
    EXPECT_EQ(state.hasError(), c.error) << c.stored.value_or("<absent>");
    if (c.error) {
      EXPECT_TRUE(async::isError<FormatError>(state.error()));
      continue;
    }
    ASSERT_NE(state.value(), nullptr);
    const auto& info = *state.value();
    EXPECT_EQ(info ? std::optional(info->zoneId) : std::nullopt, c.zoneId) << c.stored.value_or("<absent>");
  }
}

TEST_F(DeviceIdentityTest, SavedPairingIsTheJsonFormAndLeavesPairedAtOutWhenUnset) {
  di::ProviderContainer container;
  settled(container, pairedDeviceControllerProvider);
  PairedDeviceInfo info{"d1", "z1", "Lobby", "Front", "windows", "active", std::nullopt};
  auto save = container.read(pairedDeviceControllerProvider.notifier())->save(info);
  loop.runUntilIdle();
  EXPECT_EQ(entries[kPairedDeviceKey],
            R"({"deviceId":"d1","zoneId":"z1","zoneName":"Lobby","name":"Front","platform":"windows","status":"active"})");
  EXPECT_EQ(container.read(pairedDeviceControllerProvider.notifier())->currentPairing(), info);
}

TEST_F(DeviceIdentityTest, BearerSessionsStartEmptyAndAreSetByTheirUsers) {
  di::ProviderContainer container;
  EXPECT_EQ(container.read(onboardingSessionProvider), std::nullopt);
  container.read(onboardingSessionProvider.notifier())->set("acct");
  EXPECT_EQ(container.read(onboardingSessionProvider), "acct");
  container.read(onboardingSessionProvider.notifier())->clear();
  EXPECT_EQ(container.read(onboardingSessionProvider), std::nullopt);
  container.read(revokeSessionProvider.notifier())->set("rv");
  EXPECT_EQ(container.read(revokeSessionProvider), "rv");
}

}  // namespace
}  // namespace yosk::network
