// The download quality beside the streaming quality: each player reads and
// writes its own key, and the two settings never read each other's.
#include "features/settings/application/download_quality_controller.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/storage/durable_windows_preferences_store.h"
#include "core/storage/storage_providers.h"
#include "core/storage/testing/temp_dir.h"
#include "features/settings/application/stream_quality_controller.h"

namespace yosk::settings {
namespace {

using namespace std::chrono_literals;
using player::AudioQuality;

// Runs the download and streaming quality controllers over a real preferences store in a temporary
// folder.
class DownloadQualityTest : public ::testing::Test {
 protected:
  DownloadQualityTest() { uninstall(); }
  ~DownloadQualityTest() override { uninstall(); }
  // Both instances are shared by the whole process, so they are cleared before and after each
  // test; otherwise one test's store would reach the next. The destructor does this before the
  // store and folder members go.
  static void uninstall() {
    storage::PreferencesStorePlatform::setInstance(nullptr);
    storage::SharedPreferences::resetInstance();
  }
  // Opening completes on the loop, so the loop has to run before get takes the store.
  void install() {
    auto opened = storage::DurableWindowsPreferencesStore::open(dir.path());
    loop.runUntilIdle();
    store = opened.get();
    storage::PreferencesStorePlatform::setInstance(store);
    loop.runUntilIdle();
  }
  // Players differ in their namespace alone and share the installed store, so any separation
  // between them comes from the keys.
  std::unique_ptr<di::ProviderContainer> player(std::optional<std::string> ns) {
    return std::make_unique<di::ProviderContainer>(
        std::vector<di::Override>{storage::deviceRuntimeStorageNamespaceProvider.overrideWithValue(std::move(ns))});
  }

  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  std::shared_ptr<storage::DurableWindowsPreferencesStore> store;
};

TEST_F(DownloadQualityTest, APlayersChoiceIsItsOwnAndLeavesTheStreamingQualityAlone) {
  install();
  auto dev1 = player(std::string("dev-1"));
  auto dev2 = player(std::string("dev-2"));
  auto set = dev1->read(downloadQualityControllerProvider.notifier())->setQuality(AudioQuality::lossless);
  loop.advance(1s);
  async::testing::settle(loop, set);
  EXPECT_EQ(storage::SharedPreferences::getInstance()->getString("yosk.downloadQuality.dev-1"), "lossless");
  EXPECT_EQ(dev1->read(downloadQualityControllerProvider), AudioQuality::lossless);
  // The streaming quality of the same player shows that the setting has its own key; the download
  // quality of dev-2 shows that the player has its own too.
  EXPECT_EQ(dev1->read(streamQualityControllerProvider), AudioQuality::mp3128);
  EXPECT_EQ(dev2->read(downloadQualityControllerProvider), AudioQuality::mp3128);

  // A new container has new controllers, so lossless can only come from the preferences. They are
  // handed over ready, and the first read has the value without a run of the loop.
  di::ProviderContainer restarted(
      {storage::deviceRuntimeStorageNamespaceProvider.overrideWithValue(std::optional<std::string>("dev-1")),
       storage::sharedPreferencesProvider.overrideWithValue(storage::SharedPreferences::getInstance())});
  EXPECT_EQ(restarted.read(downloadQualityControllerProvider), AudioQuality::lossless);
}

}  // namespace
}  // namespace yosk::settings
