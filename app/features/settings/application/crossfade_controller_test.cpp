// The crossfade choice over a scripted preferences store: the key each
// player uses, publishing at once, rollback that never undoes a newer
// choice, and the effective flag that follows the player's route.
#include "features/settings/application/crossfade_controller.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/storage/storage_providers.h"
#include "features/playback_host/routing/windows_route_adapter_provider.h"
#include "features/settings/application/testing/answering_preferences_store.h"

namespace yosk::settings {
namespace {

using async::testing::settle;
using async::testing::settleError;
using testing::AnsweringPreferencesStore;
using Answer = AnsweringPreferencesStore::Answer;

// Runs the real providers over a scripted store, with the namespace, the preferences and the route
// adapter overridden. The members are destroyed in reverse order: the subscription goes before its
// container, and the loop that the routing clock reads goes last.
class CrossfadeTest : public ::testing::Test {
 protected:
  // Can be called again within a test to act as a restart: the controllers are new, while the
  // store and the loaded promise carry over unless the test replaces them.
  void start(std::optional<std::string> ns, std::shared_ptr<playback_host::WindowsRouteAdapter> routeAdapter) {
    // The old subscription is released while its container still exists.
    watching = {};
    container.reset();
    container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        storage::deviceRuntimeStorageNamespaceProvider.overrideWithValue(std::move(ns)),
        storage::sharedPreferencesProvider.overrideWith([this](di::Ref) { return loaded.future(); }),
        playback_host::windowsRouteAdapterProvider.overrideWithValue(std::move(routeAdapter)),
    });
    watching = container->listen(crossfadeEffectiveEnabledProvider, [](const auto&, const auto&) {});
  }
  // The preferences are made over the store of this moment, so a test that swaps the store does it
  // before this call.
  void load() {
    loaded.complete(std::make_shared<storage::SharedPreferences>(store));
    loop.runUntilIdle();
  }
  void stored(const std::string& key, bool value) {
    store->values.set(std::string(storage::kPreferencesKeyPrefix) + key, value);
  }
  // An absent key gives none, which the tests can tell apart from a stored false.
  std::optional<bool> storedAt(const std::string& key) {
    const auto* value = store->values.find(std::string(storage::kPreferencesKeyPrefix) + key);
    if (value == nullptr) return std::nullopt;
    return std::get<bool>(*value);
  }
  bool value() { return container->read(crossfadeControllerProvider); }
  bool effective() { return container->read(crossfadeEffectiveEnabledProvider); }
  async::Future<void> set(bool on) { return container->read(crossfadeControllerProvider.notifier())->setEnabled(on); }

  async::ManualEventLoop loop;
  std::shared_ptr<AnsweringPreferencesStore> store = std::make_shared<AnsweringPreferencesStore>();
  async::Promise<std::shared_ptr<storage::SharedPreferences>> loaded;
  quenza_mpvlink::WindowsRouteRegistry routes;
  playback_host::OutputRoutingStore routing{[this] { return loop.wallNow(); }};
  std::shared_ptr<playback_host::WindowsRouteAdapter> adapter = playback_host::WindowsRouteAdapter::create(
      "YOSK ZUV", playback_host::PlaybackHostDeviceId::parse("dev-1"), routing, routes);
  std::unique_ptr<di::ProviderContainer> container;
  di::ProviderSubscription watching;
};

TEST_F(CrossfadeTest, EachPlayerReadsItsOwnKeyAndAChoiceIsPublishedBeforeItIsStored) {
  stored("yosk.crossfadeEnabled.dev-1", true);
  stored("yosk.crossfadeEnabled", false);
  start(std::string("dev-1"), adapter);
  EXPECT_FALSE(value()) << "off until the preferences are loaded";
  load();
  EXPECT_TRUE(value());
  EXPECT_TRUE(effective());

  // Holding the write open separates the two steps: the choice is already off while the store has
  // not answered.
  store->script = {Answer::held};
  auto writing = set(false);
  EXPECT_FALSE(value()) << "published at once";
  loop.runUntilIdle();
  ASSERT_EQ(store->held.size(), 1u);
  store->held[0].complete(true);
  settle(loop, std::move(writing));
  EXPECT_EQ(storedAt("yosk.crossfadeEnabled.dev-1"), false);
  EXPECT_EQ(storedAt("yosk.crossfadeEnabled"), false) << "the computer-wide key is not this player's";
}

TEST_F(CrossfadeTest, AFailedWriteShowsTheStoredChoiceAgain) {
  struct Case {
    Answer answer;
    bool withCause;
  };
  // notLanded answers false without an error, so the failure has no cause; fails ends in an error,
  // which becomes the cause.
  for (const auto& c : {Case{Answer::notLanded, false}, Case{Answer::fails, true}}) {
    SCOPED_TRACE(c.withCause);
    store = std::make_shared<AnsweringPreferencesStore>();
    // The promise of the round before is already completed, so each case needs a new one for load
    // to complete.
    loaded = {};
    start(std::nullopt, adapter);
    load();
    // The one scripted answer goes to the write of true. The rollback's own write of false comes
    // after it.
    store->script = {c.answer};
    const auto error = settleError(loop, set(true));
    try {
      std::rethrow_exception(error);
    } catch (const CrossfadePreferenceFailure& failure) {
      EXPECT_TRUE(failure.attempted());
      EXPECT_EQ(failure.cause() != nullptr, c.withCause);
      EXPECT_TRUE(std::string(failure.what()).starts_with("CrossfadePreferenceFailure(attempted: true, cause: "));
    }
    EXPECT_FALSE(value());
    // setEnabled's future does not wait for the rollback's write, so the loop runs until that has
    // landed. Nothing was stored at the start, so the false found below comes from that write.
    loop.runUntilIdle();
    EXPECT_EQ(storedAt("yosk.crossfadeEnabled"), false) << "the store does not keep the refused choice";
  }
}

TEST_F(CrossfadeTest, AFailureOfAnOlderWriteDoesNotUndoANewerChoice) {
  start(std::nullopt, adapter);
  load();
  store->script = {Answer::held, Answer::landed};
  auto first = set(true);
  auto second = set(false);
  auto third = set(true);
  // Three choices were made, but the queue lets one write through at a time, so only the first has
  // reached the store.
  loop.runUntilIdle();
  ASSERT_EQ(store->held.size(), 1u);
  // The first write now fails with a token two choices old. rollBack returns at once, so the shown
  // value stays true, from the third choice.
  store->held[0].complete(false);
  EXPECT_NE(settleError(loop, std::move(first)), nullptr);
  settle(loop, std::move(second));
  settle(loop, std::move(third));
  EXPECT_TRUE(value()) << "the latest choice stands";
  EXPECT_EQ(storedAt("yosk.crossfadeEnabled"), true);
}

TEST_F(CrossfadeTest, WithoutARouteAdapterTheChoiceIsKeptButNotFollowed) {
  stored("yosk.crossfadeEnabled", true);
  start(std::nullopt, nullptr);
  load();
  EXPECT_TRUE(value());
  EXPECT_FALSE(effective());
  EXPECT_EQ(container->read(crossfadeCapabilityProvider).reason, CrossfadeUnavailableReason::dualDeckUnproven);
  EXPECT_EQ(storedAt("yosk.crossfadeEnabled"), true);

  // Starts again with an adapter over the same store. The loaded promise is already completed, so
  // load is not called a second time.
  start(std::nullopt, adapter);
  loop.runUntilIdle();
  EXPECT_TRUE(container->read(crossfadeCapabilityProvider).available());
  EXPECT_TRUE(effective()) << "a stored choice takes effect where the route can crossfade";
}

}  // namespace
}  // namespace yosk::settings
