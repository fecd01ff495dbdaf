/*
 * Checks that the preferences provider stays loading until a platform store is installed and then
 * yields the shared instance, and that overriding the namespace provider gives a container its own
 * value. The installed store and the instance are process-wide state, so the test clears both
 * before it starts and again at its end.
 */
#include "core/storage/storage_providers.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/storage/durable_windows_preferences_store.h"
#include "core/storage/testing/temp_dir.h"

namespace yosk::storage {
namespace {

TEST(StorageProvidersTest, PreferencesResolveOnceTheStoreIsInstalled) {
  async::ManualEventLoop loop;
  testing::TempDir dir;
  PreferencesStorePlatform::setInstance(nullptr);
  SharedPreferences::resetInstance();
  di::ProviderContainer container;
  auto sub = container.listen(sharedPreferencesProvider, [](const auto&, const auto&) {});
  loop.runUntilIdle();
  EXPECT_TRUE(container.read(sharedPreferencesProvider).isLoading());

  // Opening completes through the loop, so the loop runs before opened.get() is called.
  auto opened = DurableWindowsPreferencesStore::open(dir.path());
  loop.runUntilIdle();
  PreferencesStorePlatform::setInstance(opened.get());
  loop.runUntilIdle();
  const auto value = container.read(sharedPreferencesProvider);
  ASSERT_TRUE(value.hasValue());
  EXPECT_EQ(*value.value(), SharedPreferences::getInstance());

  EXPECT_EQ(container.read(deviceRuntimeStorageNamespaceProvider), std::nullopt);
  di::ProviderContainer player(
      {deviceRuntimeStorageNamespaceProvider.overrideWithValue(std::optional<std::string>("dev-7"))});
  EXPECT_EQ(player.read(deviceRuntimeStorageNamespaceProvider), "dev-7");
  PreferencesStorePlatform::setInstance(nullptr);
  SharedPreferences::resetInstance();
}

}  // namespace
}  // namespace yosk::storage
