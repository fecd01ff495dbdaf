// The library screen over fake channel and catalogue services on the
// virtual clock: the hub's counts, the tiles of available and removed
// playlists, "Unsave", and the albums section's reset to the empty text.
#include "features/library/presentation/library_hub.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/network/testing/memory_token_store.h"
#include "features/catalog/application/catalog_search.h"
#include "features/catalog/data/catalog_repository_impl.h"
#include "features/catalog/testing/fake_catalog_repository.h"
#include "features/channels/data/channels_repository_impl.h"
#include "features/channels/testing/fake_channels_repository.h"
#include "features/library/application/saved_playlists.h"

namespace yosk::library {
namespace {

using channels::testing::playlist;
using Body = LibraryListState::Body;

// Tests create the hub by calling open(), which lets them prepare the container first.
class LibraryHubTest : public ::testing::Test {
 protected:
  ~LibraryHubTest() override {
    // The hub goes first, so the failures sent next neither rebuild it nor add a message through
    // it.
    hub.reset();
    channelsRepo->failPending();
    catalogRepo->failPending();
    loop.runUntilIdle();
  }
  // Only location, push and replace are faked: routes are recorded as text, so a test can tell a
  // push from a replace.
  void open() {
    LibraryNavigation nav;
    nav.location = [] { return player::RouteLocation{"/host/devices/dev-1/library", {{"deviceId", "dev-1"}}}; };
    nav.push = [this](const std::string& r) { pushed.push_back(r); };
    nav.replace = [this](const std::string& r) { replaced.push_back(r); };
    // Without a downloads source the Downloads row has no count. The changed callback is empty
    // because tests read view() directly.
    hub = std::make_unique<LibraryHub>(container, en, nav, nullptr,
                                       [this](const std::string& m) { messages.push_back(m); }, [] {});
    loop.runUntilIdle();
  }
  // Completes each request still open and skips answered ones, since a reload adds a request
  // beside the old one. The list is copied into each answer, not moved, as several may need it.
  void answerLibrary(std::vector<channels::Playlist> list) {
    for (auto& c : channelsRepo->libraries) {
      if (!c.answer.isCompleted()) c.answer.complete(list);
    }
    loop.runUntilIdle();
  }

  async::ManualEventLoop loop;
  // The hub keeps a pointer to this object, so it is declared before hub and outlives it.
  const i18n::AppLocalizationsEn en;
  std::shared_ptr<channels::testing::FakeChannelsRepository> channelsRepo =
      std::make_shared<channels::testing::FakeChannelsRepository>();
  std::shared_ptr<catalog::testing::FakeCatalogRepository> catalogRepo =
      std::make_shared<catalog::testing::FakeCatalogRepository>();
  di::ProviderContainer container{
      {channels::channelsRepositoryProvider.overrideWithValue(
           std::static_pointer_cast<channels::ChannelsRepository>(channelsRepo)),
       catalog::catalogRepositoryProvider.overrideWithValue(
           std::static_pointer_cast<catalog::CatalogRepository>(catalogRepo)),
       network::deviceTokenStoreProvider.overrideWithValue(std::static_pointer_cast<network::DeviceTokenStore>(
           std::make_shared<network::testing::MemoryTokenStore>("token-1")))}};
  std::unique_ptr<LibraryHub> hub;
  std::vector<std::string> pushed, replaced, messages;
};

// A library that is still loading has no count, which must not be shown as 0. The Albums row has
// none at any time.
TEST_F(LibraryHubTest, ThePlaylistsRowCountsOnlyOnceTheLibraryLoaded) {
  open();
  EXPECT_EQ(hub->view().rows[0].label, "Playlists");
  EXPECT_EQ(hub->view().rows[0].count, std::nullopt);
  EXPECT_EQ(hub->view().rows[1].count, std::nullopt);
  EXPECT_TRUE(catalogRepo->albums.empty());  // not before the section opens
  answerLibrary({playlist("a"), playlist("b")});
  EXPECT_EQ(hub->view().rows[0].count, 2);
  EXPECT_EQ(hub->view().playlists.body, Body::items);
}

TEST_F(LibraryHubTest, ARemovedPlaylistCannotBeOpenedButCanBeUnsaved) {
  open();
  auto gone = playlist("gone");
  // The empty name is what makes the hub treat the playlist as removed.
  gone.name = "";
  auto lounge = playlist("lounge", "Lounge");
  lounge.trackCount = 12;
  answerLibrary({lounge, gone});
  // Refers to the hub's own view, so after a later rebuild it would show the new tiles. The tile
  // checks therefore come before the unsave.
  const auto& tiles = hub->view().playlistTiles;
  ASSERT_EQ(tiles.size(), 2u);
  // Compares the whole tile: a track count of 12 becomes "12 tracks", and the artwork address
  // stays empty.
  EXPECT_EQ(tiles[0], (LibraryTileView{"lounge", "Lounge", "12 tracks", true, lounge.cover, ""}));
  EXPECT_EQ(tiles[1].title, "No longer available");
  EXPECT_EQ(tiles[1].subtitle, "");
  EXPECT_FALSE(tiles[1].available);

  hub->openPlaylist("lounge");
  // The route keeps the host and device part of the current location and is replaced, not pushed.
  EXPECT_EQ(replaced, std::vector<std::string>{"/host/devices/dev-1/channels/detail/lounge"});

  // The hub does not listen to the overrides itself, so the test holds a listener while it reads
  // them.
  auto overrides = container.listen(savedOverridesProvider, [](const auto&, const auto&) {});
  hub->unsave("gone").ignore();
  loop.runUntilIdle();
  ASSERT_EQ(channelsRepo->saves.size(), 1u);
  EXPECT_EQ(channelsRepo->saves[0].arg, "unsave gone");
  EXPECT_TRUE(container.read(savedOverridesProvider).empty());  // nothing before the service agreed
  // Counted before the answer, because the success is what starts the reload.
  const auto asked = channelsRepo->libraries.size();
  channelsRepo->saves[0].answer.complete();
  loop.runUntilIdle();
  EXPECT_FALSE(container.read(savedOverridesProvider).at("gone"));
  EXPECT_GT(channelsRepo->libraries.size(), asked);  // reloaded
}

// There is nothing to roll back, unlike with toggleChannelSaved: the hub writes an override only
// after success, so the map stays empty and only the message appears.
TEST_F(LibraryHubTest, AFailedUnsaveChangesNothing) {
  open();
  answerLibrary({playlist("a")});
  auto overrides = container.listen(savedOverridesProvider, [](const auto&, const auto&) {});
  hub->unsave("a").ignore();
  loop.runUntilIdle();
  channelsRepo->saves[0].answer.completeError(std::runtime_error("offline"));
  loop.runUntilIdle();
  EXPECT_EQ(messages, std::vector<std::string>{"Couldn't unsave this playlist. Try again."});
  EXPECT_TRUE(container.read(savedOverridesProvider).empty());
}

TEST_F(LibraryHubTest, LoadFailuresAndEmptyListsShowTheirTexts) {
  open();
  // A failed first load leaves no list to show, so the body turns to error.
  for (auto& c : channelsRepo->libraries) c.answer.completeError(std::runtime_error("down"));
  loop.runUntilIdle();
  EXPECT_EQ(hub->view().playlists, (LibraryListState{Body::error, "Couldn't load your library. Pull to retry."}));
  // The failed request is already completed, so answerLibrary() below reaches only the one this
  // refresh makes.
  auto refreshing = hub->refreshPlaylists();
  loop.runUntilIdle();
  answerLibrary({});
  // The refresh ends once its load has ended, which is what lets a pull indicator stop.
  EXPECT_TRUE(refreshing.isCompleted());
  EXPECT_EQ(hub->view().playlists, (LibraryListState{Body::empty, "No playlists yet."}));
}

// The hub and the search screen share one albums provider, so a leftover "jazz" would otherwise
// fill the library's album list.
TEST_F(LibraryHubTest, OpeningAlbumsResetsTheSearchToTheEmptyText) {
  open();
  // The search screen's search holds another text.
  auto searchScreen = container.listen(catalog::albumsNotifierProvider, [](const auto&, const auto&) {});
  auto albums = container.read(catalog::albumsNotifierProvider.notifier());
  albums->search("jazz").ignore();
  loop.runUntilIdle();
  for (auto& c : catalogRepo->albums) c.answer.complete(catalog::AlbumsPage{{catalog::Album{.id = "j", .name = "J"}}, ""});
  loop.runUntilIdle();
  // Makes sure the other text is really in place; without it the reset below would prove nothing.
  ASSERT_EQ(albums->loadedQuery(), "jazz");
  hub->open(LibrarySection::albums);
  loop.runUntilIdle();
  EXPECT_EQ(albums->requestedQuery(), "");
  for (auto& c : catalogRepo->albums) {
    // Picks the open requests for the empty text, so the earlier search cannot receive these
    // albums.
    if (!c.answer.isCompleted() && c.args[0] == "") {
      // One album with an artist and one without cover both subtitle forms, and the track counts 3
      // and 1 cover plural and singular. The page ends in "next", and more albums are then
      // expected.
      c.answer.complete(catalog::AlbumsPage{{catalog::Album{.id = "al1", .name = "Blue", .artist = "Mia", .trackCount = 3},
                                             catalog::Album{.id = "al2", .name = "Red", .trackCount = 1}},
                                            "next"});
    }
  }
  loop.runUntilIdle();
  EXPECT_EQ(hub->view().section, LibrarySection::albums);
  EXPECT_EQ(hub->view().sectionTitle, "Albums");
  ASSERT_EQ(hub->view().albumTiles.size(), 2u);
  EXPECT_EQ(hub->view().albumTiles[0].subtitle, "Mia · 3 tracks");
  EXPECT_EQ(hub->view().albumTiles[1].subtitle, "1 track");
  EXPECT_TRUE(hub->view().albumsHaveMore);
  hub->openAlbum("al1");
  // An album is pushed on top of the library, while a playlist replaces the route.
  EXPECT_EQ(pushed, std::vector<std::string>{"/host/devices/dev-1/channels/album/al1"});

  // The first back closes the section and is handled here. The second finds the hub already
  // showing and is left to the caller.
  EXPECT_TRUE(hub->handleSystemBack());
  EXPECT_EQ(hub->view().section, std::nullopt);
  EXPECT_FALSE(hub->handleSystemBack());
}

}  // namespace
}  // namespace yosk::library
