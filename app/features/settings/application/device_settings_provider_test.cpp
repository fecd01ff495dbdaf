// The identity the settings screen shows, from the player's pairing record.
#include "features/settings/application/device_settings_provider.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/network/identity/device_identity.h"

namespace yosk::settings {
namespace {

// Answers with futures that are already completed. The fails switch affects read only, and the
// record stays in place while it is on.
class MemoryPairingStore final : public network::PairedDeviceStore {
 public:
  async::Future<std::optional<network::PairedDeviceInfo>> read() override {
    if (fails) return async::Future<std::optional<network::PairedDeviceInfo>>::error(std::runtime_error("sealed"));
    return async::Future<std::optional<network::PairedDeviceInfo>>::value(record);
  }
  async::Future<void> write(network::PairedDeviceInfo value) override {
    record = std::move(value);
    return async::Future<void>::value();
  }
  async::Future<void> clear() override {
    record.reset();
    return async::Future<void>::value();
  }
  std::optional<network::PairedDeviceInfo> record;
  bool fails = false;
};

TEST(DeviceSettingsProviderTest, MapsTheRecordAndKeepsLoadingAndErrors) {
  async::ManualEventLoop loop;
  auto store = std::make_shared<MemoryPairingStore>();
  // Each call uses a new container, so the store is read afresh. The subscription keeps the
  // autoDispose provider alive while the loop runs, and the first look comes before that run, when
  // the value is still loading.
  auto read = [&] {
    di::ProviderContainer container(
        {network::pairedDeviceStoreProvider.overrideWithValue(std::static_pointer_cast<network::PairedDeviceStore>(store))});
    auto sub = container.listen(deviceSettingsProvider, [](const auto&, const auto&) {});
    EXPECT_TRUE(container.read(deviceSettingsProvider).isLoading());
    loop.runUntilIdle();
    return container.read(deviceSettingsProvider);
  };
  EXPECT_EQ(*read().settled(), std::nullopt) << "not paired";

  store->record = network::PairedDeviceInfo{"dev-1", "zone-7", "", "Bar", "windows", "pending", std::nullopt};
  const auto settings = *read().settled();
  ASSERT_TRUE(settings);
  // "0.17.1" is not in the record, so it has to be supplied on the way through the repository. The
  // "pending" status is what makes isActive false.
  EXPECT_EQ(*settings, (DeviceSettings{"Bar", "windows", "zone-7", "", "dev-1", "0.17.1", "pending"}));
  EXPECT_FALSE(settings->isActive());

  // The record is still there, so this shows that a failed read stays an error and does not turn
  // into "not paired".
  store->fails = true;
  EXPECT_TRUE(read().hasError());
}

}  // namespace
}  // namespace yosk::settings
