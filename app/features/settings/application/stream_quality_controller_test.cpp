// The streaming quality over the real preferences store: which key a player
// reads and writes, what it reads before and after the store is loaded, and
// when a change is published.
#include "features/settings/application/stream_quality_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/storage/durable_windows_preferences_store.h"
#include "core/storage/storage_providers.h"
#include "core/storage/testing/temp_dir.h"

namespace yosk::settings {
namespace {

using namespace std::chrono_literals;
using player::AudioQuality;
using ::testing::ElementsAre;

// Runs the controller against a real store in a temporary directory, with time and callbacks
// driven by hand through the loop.
class StreamQualityTest : public ::testing::Test {
 protected:
  // The platform store and the preferences instance are static, so they are cleared before and
  // after each test; otherwise a test could read what another one installed.
  StreamQualityTest() { uninstall(); }
  ~StreamQualityTest() override { uninstall(); }

  static void uninstall() {
    storage::PreferencesStorePlatform::setInstance(nullptr);
    storage::SharedPreferences::resetInstance();
  }
  // The open completes on the loop, so the loop has to run before get() can hand out the store.
  void install() {
    auto opened = storage::DurableWindowsPreferencesStore::open(dir.path());
    loop.runUntilIdle();
    store = opened.get();
    storage::PreferencesStorePlatform::setInstance(store);
    loop.runUntilIdle();
  }
  // Takes the key without the "app." prefix, which is needed only when a test sets values on the
  // store directly.
  std::optional<std::string> stored(const std::string& key) {
    return storage::SharedPreferences::getInstance()->getString(key);
  }
  // A container for a player with this storage namespace; nullopt stands for code outside a player
  // runtime, which uses the bare key.
  std::unique_ptr<di::ProviderContainer> player(std::optional<std::string> ns) {
    return std::make_unique<di::ProviderContainer>(
        std::vector<di::Override>{storage::deviceRuntimeStorageNamespaceProvider.overrideWithValue(std::move(ns))});
  }

  // The destructor body uninstalls the store first; then the members go in reverse order, so the
  // store reference is dropped before the directory, and the loop goes last.
  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  std::shared_ptr<storage::DurableWindowsPreferencesStore> store;
};

TEST_F(StreamQualityTest, EachPlayerReadsItsOwnKeyOnceThePreferencesAreLoaded) {
  auto outside = player(std::nullopt);
  auto dev1 = player(std::string("dev-1"));
  auto dev2 = player(std::string("dev-2"));
  std::vector<AudioQuality> heard;
  auto sub = dev1->listen(streamQualityControllerProvider,
                          [&](const auto&, const AudioQuality& next) { heard.push_back(next); });
  EXPECT_EQ(dev1->read(streamQualityControllerProvider), AudioQuality::mp3128);  // not loaded yet

  {
    // Seeds the directory through a separate store and flushes it, so that install() below opens
    // the same directory with the values already written.
    auto opened = storage::DurableWindowsPreferencesStore::open(dir.path());
    loop.runUntilIdle();
    auto s = opened.get();
    s->setValue("app.yosk.streamQuality.dev-1", std::string("lossless"));
    // Upper case on purpose: the stored texts match exactly, so this one reads as mp3128 and not
    // as mp3320.
    s->setValue("app.yosk.streamQuality.dev-2", std::string("MP3_320"));
    s->setValue("app.yosk.streamQuality", std::string("mp3_320"));
    auto flushed = s->flush();
    loop.runUntilIdle();
    ASSERT_TRUE(flushed.get());
  }
  install();
  // A container's preferences provider resolves on the next microtask.
  EXPECT_EQ(outside->read(streamQualityControllerProvider), AudioQuality::mp3128);
  loop.runUntilIdle();
  EXPECT_EQ(dev1->read(streamQualityControllerProvider), AudioQuality::lossless);
  EXPECT_EQ(dev2->read(streamQualityControllerProvider), AudioQuality::mp3128);  // not a stored text
  EXPECT_EQ(outside->read(streamQualityControllerProvider), AudioQuality::mp3320);
  // Only the change is heard: dev1 went from mp3128 to lossless when its preferences resolved, and
  // the first mp3128 was read, not announced.
  EXPECT_THAT(heard, ElementsAre(AudioQuality::lossless));
}

TEST_F(StreamQualityTest, AChoiceIsStoredUnderThePlayersKeyAndPublishedOnceWritten) {
  install();
  auto dev1 = player(std::string("dev-1"));
  auto controller = dev1->read(streamQualityControllerProvider.notifier());
  auto set = controller->setQuality(AudioQuality::mp3320);
  loop.runUntilIdle();
  EXPECT_EQ(stored("yosk.streamQuality.dev-1"), "mp3_320");
  EXPECT_EQ(dev1->read(streamQualityControllerProvider), AudioQuality::mp3128);  // still writing
  // Running the idle loop was not enough to finish the write; it completes only when the clock
  // moves on.
  loop.advance(1s);
  ASSERT_TRUE(set.isCompleted());
  set.get();
  EXPECT_EQ(dev1->read(streamQualityControllerProvider), AudioQuality::mp3320);
  EXPECT_EQ(stored("yosk.streamQuality"), std::nullopt);

  auto again = controller->setQuality(AudioQuality::lossless);
  loop.advance(1s);
  again.get();
  // A restarted player whose container is handed the loaded preferences
  // reads what was stored from its first read on.
  di::ProviderContainer restarted(
      {storage::deviceRuntimeStorageNamespaceProvider.overrideWithValue(std::optional<std::string>("dev-1")),
       storage::sharedPreferencesProvider.overrideWithValue(storage::SharedPreferences::getInstance())});
  EXPECT_EQ(restarted.read(streamQualityControllerProvider), AudioQuality::lossless);
}

TEST_F(StreamQualityTest, AWriteThatFailsFailsTheCallAndKeepsThePublishedQuality) {
  // The preferences future itself fails, so setQuality() throws at its first co_await and never
  // reaches setState().
  di::ProviderContainer broken({storage::sharedPreferencesProvider.overrideWith([](di::Ref) {
    return async::Future<std::shared_ptr<storage::SharedPreferences>>::error(std::runtime_error("no store"));
  })});
  auto set = broken.read(streamQualityControllerProvider.notifier())->setQuality(AudioQuality::lossless);
  EXPECT_NE(async::testing::settleError(loop, set), nullptr);
  EXPECT_EQ(broken.read(streamQualityControllerProvider), AudioQuality::mp3128);
}

}  // namespace
}  // namespace yosk::settings
