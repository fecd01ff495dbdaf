// The saved playlists and the optimistic saved flag over a fake repository.
#include "features/library/application/saved_playlists.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/network/testing/memory_token_store.h"
#include "features/channels/data/channels_repository_impl.h"
#include "features/channels/testing/fake_channels_repository.h"

namespace yosk::library {
namespace {

using channels::testing::FakeChannelsRepository;
using channels::testing::playlist;

// Each test starts with one library request made and unanswered, and with a recorded token.
class SavedPlaylistsTest : public ::testing::Test {
 protected:
  SavedPlaylistsTest() {
    // The empty callbacks are enough: tests read the state from the container, and the
    // subscriptions keep a listener on both providers for the whole test.
    library = container.listen(libraryChannelsProvider, [](const auto&, const auto&) {});
    overrides = container.listen(savedOverridesProvider, [](const auto&, const auto&) {});
    loop.runUntilIdle();
  }
  // Requests a test left open are failed and the loop drained while the container and the
  // subscriptions still exist, since the members go only after this body.
  ~SavedPlaylistsTest() override {
    repository->failPending();
    loop.runUntilIdle();
  }

  // Answers the newest request, so at least one must have been made. After a reload, a second call
  // answers the reload and not the first load.
  void answerLibrary(std::vector<channels::Playlist> playlists) {
    repository->libraries.back().answer.complete(std::move(playlists));
    loop.runUntilIdle();
  }
  std::map<std::string, bool> shown() { return container.read(savedOverridesProvider); }

  // Members are destroyed from the bottom up: the subscriptions go before the container, and the
  // container before the repository and the loop.
  async::ManualEventLoop loop;
  std::shared_ptr<FakeChannelsRepository> repository = std::make_shared<FakeChannelsRepository>();
  di::ProviderContainer container{{
      channels::channelsRepositoryProvider.overrideWithValue(repository),
      network::deviceTokenStoreProvider.overrideWithValue(
          std::make_shared<network::testing::MemoryTokenStore>(std::string("token-1"))),
  }};
  std::optional<di::ProviderSubscription> library;
  std::optional<di::ProviderSubscription> overrides;
};

// Three playlists go in as c, unnamed, a, and the picker gives c, a. An alphabetical sort would
// fail here.
TEST_F(SavedPlaylistsTest, ThePickerDropsUnnamedPlaylistsAndKeepsTheOrder) {
  auto unnamed = playlist("gone");
  unnamed.name.clear();
  answerLibrary({playlist("c"), unnamed, playlist("a")});
  const auto picker = container.read(libraryPickerPlaylistsProvider);
  ASSERT_TRUE(picker.settled());
  ASSERT_EQ(picker.settled()->size(), 2u);
  EXPECT_EQ(picker.settled()->at(0).id, "c");
  EXPECT_EQ(picker.settled()->at(1).id, "a");
  // The filter belongs to the picker alone: the library itself still holds all three.
  EXPECT_EQ(container.read(libraryChannelsProvider).settled()->size(), 3u);
}

TEST_F(SavedPlaylistsTest, ASaveShowsAtOnceAndASuccessReloadsTheLibrary) {
  answerLibrary({playlist("a")});
  const auto loads = repository->libraries.size();
  // The last argument is the state shown now, so false asks for a save and true for an unsave.
  auto saving = toggleChannelSaved(container, "b", false);
  // Checked before the loop runs again and before the service has answered, which is what makes
  // the flag optimistic.
  EXPECT_EQ(shown(), (std::map<std::string, bool>{{"b", true}}));
  ASSERT_EQ(repository->saves.size(), 1u);
  EXPECT_EQ(repository->saves[0].arg, "save b");
  repository->saves[0].answer.complete();
  EXPECT_TRUE(async::testing::settle(loop, saving));
  EXPECT_EQ(repository->libraries.size(), loads + 1);
  answerLibrary({playlist("b"), playlist("a")});
  EXPECT_EQ(container.read(libraryChannelsProvider).settled()->front().id, "b");
  // playlist("b") carries no saved flag of its own, so this holds through the override, which
  // outlives the reload.
  EXPECT_TRUE(isShownSaved(shown(), playlist("b")));
}

TEST_F(SavedPlaylistsTest, AFailedUnsaveRollsTheFlagBackAndLeavesTheLibrary) {
  answerLibrary({playlist("a")});
  const auto loads = repository->libraries.size();
  auto unsaving = toggleChannelSaved(container, "a", true);
  EXPECT_EQ(repository->saves.at(0).arg, "unsave a");
  EXPECT_EQ(shown().at("a"), false);
  repository->saves[0].answer.completeError(std::runtime_error("offline"));
  // A failure arrives as the value false, not as an error from the future.
  EXPECT_FALSE(async::testing::settle(loop, unsaving));
  // The rollback writes the old value back and keeps the entry: at() would throw had it been
  // erased.
  EXPECT_EQ(shown().at("a"), true);
  EXPECT_EQ(repository->libraries.size(), loads);
}

// An override wins in both directions, and one for another id has no effect.
TEST_F(SavedPlaylistsTest, TheShownFlagIsTheOverrideElseThePlaylistsOwn) {
  auto saved = playlist("s");
  saved.saved = true;
  EXPECT_TRUE(isShownSaved({}, saved));
  EXPECT_FALSE(isShownSaved({{"s", false}}, saved));
  EXPECT_TRUE(isShownSaved({{"s", true}}, playlist("s")));
  EXPECT_FALSE(isShownSaved({{"other", true}}, playlist("s")));
}

TEST_F(SavedPlaylistsTest, ANewTokenReloadsTheLibrary) {
  answerLibrary({});
  // Counted after the first load is answered, so the one extra request can come only from the new
  // token.
  const auto loads = repository->libraries.size();
  container.read(network::deviceTokenControllerProvider.notifier())->save("token-2").ignore();
  loop.runUntilIdle();
  EXPECT_EQ(repository->libraries.size(), loads + 1);
}

}  // namespace
}  // namespace yosk::library
