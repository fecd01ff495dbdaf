// The channel pages' view models on the virtual clock over the fake channel
// repository (what shows in each state, where taps lead, play and save), then
// the pages drawn offscreen in both languages, saved as screenshots in
// <build>/screenshots/channels-*.png.
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/qt_event_loop.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/network/testing/memory_token_store.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "core/widgets/testing/gui_test_support.h"
#include "core/widgets/testing/screenshot.h"
#include "features/channels/application/explore_state.h"
#include "features/channels/data/channels_repository_impl.h"
#include "features/channels/presentation/channel_preview_model.h"
#include "features/channels/presentation/channels_qml.h"
#include "features/channels/presentation/explore_page_model.h"
#include "features/channels/presentation/keyword_page_model.h"
#include "features/channels/presentation/playlist_detail_model.h"
#include "features/channels/presentation/playlist_playback.h"
#include "features/channels/presentation/testing/channels_page_fixtures.h"
#include "features/channels/testing/fake_channels_repository.h"
#include "features/downloads/presentation/downloads_models.h"
#include "features/downloads/presentation/testing/fake_downloads.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/data/repository/player_repository.h"
#include "features/schedule/application/schedule_editor.h"
#include "features/schedule/presentation/schedule_ui_bridge.h"
#include "features/schedule/testing/schedule_fixture.h"
#include "features/station/application/station_playback_loader.h"
#include "features/station/presentation/station_shelf.h"

namespace yosk::channels {
namespace {

using namespace std::chrono_literals;
using testing::CannedPlayerRepository;
using testing::demoContext;
using testing::demoPlaylist;
using testing::FakeChannelsRepository;
using testing::RecordingNavigator;

// The sizes matter to the tests: with four venues, a mood page has 8 chips (All, four venues, the
// divider, Vocals, Instrumental), and Explore shows four venue tiles.
ChannelTaxonomy demoTaxonomy() {
  ChannelTaxonomy taxonomy;
  taxonomy.venues = {{"bar", "Bar"}, {"cafe", "Café"}, {"spa", "Spa"}, {"hotel", "Hotel lobby"}};
  taxonomy.moods = {{"calm", "Calm"}, {"uplifting", "Uplifting"}, {"romantic", "Romantic"}};
  taxonomy.vibes = {{"jazz", "Jazz"}, {"lofi", "Lo-fi"}};
  return taxonomy;
}

// The slot runs from minute 1020 to 1260, which the pages show as 17:00 to 21:00 and the schedule
// form takes over as its times. The fourth alternate is there to prove that only three are shown.
ExploreContext demoExplore() {
  ExploreContext context;
  context.venue = "cafe";
  context.timeSlot = TimeSlot::evening;
  context.slotStartMinute = 17 * 60;
  context.slotEndMinute = 21 * 60;
  context.customerName = "Linh";
  context.lead = demoPlaylist("ch-lead", "Evening Café Jazz", 18);
  context.lead->hasVocals = true;
  context.alternates = {demoPlaylist("ch-a1", "Velvet Lounge"), demoPlaylist("ch-a2", "Rainy Day"),
                        demoPlaylist("ch-a3", "Quiet Keys"), demoPlaylist("ch-a4", "Not shown")};
  return context;
}

// Builds `count` playlists with the ids prefix0, prefix1 and so on. `total` is independent of
// `count`, so a page can be partial, such as 4 of 9. Index 1 has two recent tracks and index 2 is
// already saved, which leaves index 0 plain and unsaved for the save tests. Without `next` the
// page is the last one.
PlaylistPage demoPage(const std::string& prefix, int count, int total, std::optional<std::string> next = {}) {
  PlaylistPage page;
  const char* names[] = {"Morning Brew", "Blue Hour", "Sunday Samba", "Paper Boats", "Harbour Lights",
                         "Still Water", "Copper Tide", "Night Bus"};
  for (int i = 0; i < count; ++i) {
    auto p = demoPlaylist(prefix + std::to_string(i), names[i % 8], 10 + i);
    p.recentTrackCount = i == 1 ? 2 : 0;
    p.saved = i == 2;
    page.playlists.push_back(p);
  }
  page.totalSize = total;
  page.nextPageToken = std::move(next);
  return page;
}

std::vector<station::StationSummary> demoStations() {
  std::vector<station::StationSummary> list;
  // Only the first element names std::pair. It fixes the type of the list, and the second pair of
  // braces converts to it.
  for (auto [id, name] : {std::pair{"st-harbour", "Harbour radio"}, {"st-morning", "Morning bells"}}) {
    station::StationSummary s;
    s.id = id;
    s.name = name;
    s.description = "Tones by the hour";
    list.push_back(s);
  }
  return list;
}

// The future is already complete, so the shelf has its stations after the first run of the loop.
// The lambda holds its own copy of the list.
di::Override stationsOf(std::vector<station::StationSummary> list) {
  return station::stationsProvider.overrideWith(
      [list](di::Ref) { return async::Future<std::vector<station::StationSummary>>::value(list); });
}
// No station is playing.
di::Override noStationShown() { return station::stationShownStateProvider.overrideWithValue(station::StationPlaybackState{}); }

// A missing key gives an empty string, so comparing with "" does not tell an absent entry from an
// empty one.
QString at(const QVariantMap& map, const char* key) { return map.value(key).toString(); }

// ---- View models on the virtual clock ------------------------------------

class ChannelsModelsTest : public ::testing::Test {
 protected:
  // The application has to exist before a fixture is built, because the fixture's constructor
  // already sets the language of the shared localizations.
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }
  ChannelsModelsTest() { widgets::qmlLocalizations().setLocale({"en"}); }
  // The models go first, so that their subscriptions end while the container lives. The requests
  // still open are then failed and the loop is run once more, which lets their continuations
  // finish while the repository and container still exist.
  ~ChannelsModelsTest() override {
    explore.reset();
    keyword.reset();
    detail.reset();
    repository->failPending();
    loop.runUntilIdle();
  }

  // Runs whatever is queued on the virtual clock until nothing is left. The tests call it after
  // each action or answer, since the results reach the models through the loop.
  void settle() { loop.runUntilIdle(); }
  // Answers the newest context request. After a failed one, a retry has to come first, or back()
  // would still be the request that was already completed.
  void answerContext(ExploreContext context) {
    repository->contexts.back().answer.complete(std::move(context));
    settle();
  }
  void answerTaxonomy() {
    repository->taxonomies.back().answer.complete(demoTaxonomy());
    settle();
  }
  // Answers every open page request whose venue and vocals match.
  void answerPages(std::optional<std::string> venue, VocalsFilter vocals, PlaylistPage page) {
    for (auto& call : repository->pages) {
      // Answered calls stay in the list, so the completed ones are skipped and none is answered
      // twice. The page is copied because several open calls may match.
      if (!call.answer.isCompleted() && call.query.venue == venue && call.query.vocals == vocals) {
        call.answer.complete(page);
      }
    }
    settle();
  }
  // Returns only after the loop has run, so the model's first requests have reached the fake
  // repository and can be answered at once.
  std::unique_ptr<ExplorePageModel> makeExplore() {
    auto m = std::make_unique<ExplorePageModel>(container, widgets::qmlLocalizations(), navigator);
    settle();
    return m;
  }

  // The members are built in this order and destroyed in reverse. The loop comes first, so it is
  // there before the container and the models and is still there when they go.
  async::ManualEventLoop loop;
  std::shared_ptr<FakeChannelsRepository> repository = std::make_shared<FakeChannelsRepository>();
  std::shared_ptr<CannedPlayerRepository> player = std::make_shared<CannedPlayerRepository>();
  std::shared_ptr<RecordingNavigator> navigator = std::make_shared<RecordingNavigator>();
  // Each start that reaches the overridden starter is noted as the track's id and its index in the
  // playlist. Nothing is really played.
  std::vector<std::pair<std::string, std::size_t>> started;
  std::shared_ptr<logging::testing::RecordingLogSink> logs = std::make_shared<logging::testing::RecordingLogSink>();
  // The initializer reads `logs`, so that member must stay declared above this one.
  std::shared_ptr<logging::AppLogger> logger = [this] {
    auto l = std::make_shared<logging::AppLogger>(logging::singleDeviceProcessProvenance());
    l->addSink(logs);
    return l;
  }();
  // No paired device; a schedule for every device.
  std::shared_ptr<schedule::testing::MemoryPairedDeviceStore> paired =
      std::make_shared<schedule::testing::MemoryPairedDeviceStore>(std::nullopt);
  std::shared_ptr<schedule::testing::ScriptedScheduleRepository> schedules = [] {
    auto r = std::make_shared<schedule::testing::ScriptedScheduleRepository>();
    r->schedule = schedule::DeviceSchedule{};
    r->schedule->timezone = "Asia/Ho_Chi_Minh";
    r->schedule->enabled = true;  // a schedule that plays what is added
    return r;
  }();
  // Declared after everything that its overrides share or capture, such as `started`, `paired` and
  // `logger`. The container is thus destroyed before them.
  di::ProviderContainer container{{
      channelsRepositoryProvider.overrideWithValue(repository),
      player::playerRepositoryProvider.overrideWithValue(std::static_pointer_cast<player::PlayerRepository>(player)),
      network::deviceTokenStoreProvider.overrideWithValue(
          std::make_shared<network::testing::MemoryTokenStore>(std::string("token-1"))),
      playlistStarterProvider.overrideWithValue(PlaylistStarter([this](player::PlaybackContext c, std::size_t i) {
        started.emplace_back(c.tracks.at(i).id, i);
        return async::Future<void>::value();
      })),
      network::pairedDeviceStoreProvider.overrideWithValue(std::static_pointer_cast<network::PairedDeviceStore>(paired)),
      schedule::scheduleRepositoryProvider.overrideWithValue(
          std::static_pointer_cast<schedule::ScheduleRepository>(schedules)),
      stationsOf(demoStations()),
      noStationShown(),
      logging::deviceRuntimeLoggerProvider.overrideWithValue(logger->scoped(logging::singleDeviceProcessProvenance())),
  }};
  // Declared after the container, which must outlive the page models. Each test builds only the
  // models it needs.
  std::unique_ptr<ExplorePageModel> explore;
  std::unique_ptr<KeywordPageModel> keyword;
  std::unique_ptr<PlaylistDetailModel> detail;
};

// Walks the page through a failed context, a retry, a loaded venue shelf, an empty shelf and a
// failed one, and checks at each step that the other sections keep their own state.
TEST_F(ChannelsModelsTest, ExploreSectionsLoadAndFailEachOnTheirOwn) {
  explore = makeExplore();
  EXPECT_EQ(explore->heroState(), "loading");
  // The venue shelf needs the context to know its venue, so it shows a placeholder. The vocals
  // shelf can already name itself without one.
  EXPECT_EQ(at(explore->venueShelf(), "state"), "placeholder");
  EXPECT_EQ(at(explore->vocalsShelf(), "title"), "Music with vocals");
  EXPECT_EQ(explore->tilesState(), "loading");

  // Only the context fails here. The taxonomy request stays open and is answered further down.
  repository->contexts.back().answer.completeError(std::make_exception_ptr(network::SocketError("down")));
  settle();
  EXPECT_EQ(explore->heroState(), "error");
  EXPECT_FALSE(explore->greeting().isEmpty());  // by the local hour
  EXPECT_EQ(explore->subtitle(), "");
  // A failed context leaves no venue, so the venue shelf disappears, while the vocals shelf goes
  // on for all venues.
  EXPECT_EQ(at(explore->venueShelf(), "state"), "none");
  EXPECT_FALSE(explore->vocalsShelf().value("seeAll").toBool());  // all venues, no see-all

  explore->retryHero();
  settle();
  // The retry made a second context request, and that is the one answered here.
  answerContext(demoExplore());
  answerTaxonomy();
  EXPECT_EQ(explore->greeting(), "Good evening, Linh");
  // The key "cafe" is looked up in the taxonomy as "Café" and goes into the sentence in lower
  // case. The slot's minutes 1020 and 1260 become 17:00 and 21:00.
  EXPECT_EQ(explore->subtitle(), "Picks for café, fitting 17:00 \u2013 21:00");
  EXPECT_EQ(explore->heroState(), "lead");
  EXPECT_EQ(at(explore->lead(), "eyebrow"), "Picked for café \u00b7 Evening");
  // The second part appears because the demo lead has hasVocals set.
  EXPECT_EQ(at(explore->lead(), "trackLine"), "18 tracks \u00b7 Vocals");
  EXPECT_EQ(explore->alternates().size(), 3);  // the first three only

  // Three playlists arrive out of a total of 14. The subtitle counts the total, while the shelf
  // holds the three cards that came.
  answerPages("cafe", VocalsFilter::any, demoPage("v", 3, 14));
  const auto venue = explore->venueShelf();
  EXPECT_EQ(at(venue, "title"), "For café");
  EXPECT_EQ(at(venue, "subtitle"), "14 curated playlists");
  ASSERT_EQ(at(venue, "state"), "page");
  const auto cards = venue.value("playlists").toList();
  ASSERT_EQ(cards.size(), 3);
  // demoPage gives index 1 two recent tracks. The shelf's cards show that count, unlike the cards
  // in the keyword grid.
  EXPECT_EQ(at(cards[1].toMap(), "newLine"), "+2 new");
  EXPECT_EQ(at(cards[0].toMap(), "tagLine"), "Jazz \u00b7 10 tracks");

  answerPages("cafe", VocalsFilter::vocals, PlaylistPage{});  // an empty shelf shows nothing
  EXPECT_EQ(at(explore->vocalsShelf(), "state"), "empty");
  // The requests still open include the instrumental shelf's. Failing them must leave the hero and
  // the venue shelf as they were.
  for (auto& call : repository->pages) {
    if (!call.answer.isCompleted()) call.answer.completeError(std::make_exception_ptr(network::SocketError("x")));
  }
  settle();
  EXPECT_EQ(at(explore->instrumentalShelf(), "state"), "error");
  EXPECT_EQ(explore->heroState(), "lead");
  EXPECT_EQ(at(explore->venueShelf(), "state"), "page");
}

TEST_F(ChannelsModelsTest, ExploreVenueUnknownToTheTaxonomyAndTheBrowseTabs) {
  explore = makeExplore();
  auto context = demoExplore();
  // "gym" is not in demoTaxonomy, so the title falls back to the raw key and none of the four
  // venue tiles is highlighted.
  context.venue = "gym";
  answerContext(context);
  answerTaxonomy();
  EXPECT_EQ(at(explore->venueShelf(), "title"), "For gym");
  EXPECT_EQ(at(explore->vocalsShelf(), "subtitle"), "");
  const auto tiles = explore->tiles();
  ASSERT_EQ(tiles.size(), 4);
  for (const auto& tile : tiles) EXPECT_FALSE(tile.toMap().value("highlighted").toBool());

  // Tab 3 holds the times of day. Its keys make routes under browse/time, as "night" shows below.
  explore->selectTab(3);
  settle();
  ASSERT_EQ(explore->tiles().size(), 4);
  EXPECT_EQ(at(explore->tiles()[0].toMap(), "label"), "Morning");
  // The log is compared without running the loop again, so each of these calls has to reach the
  // navigator at once.
  explore->openTile("night");
  explore->seeAll("venue");
  explore->openAllPlaylists();
  explore->openSearch();
  explore->openPlaylist("ch a");
  // Browse pages and search replace the location, while a detail page is pushed so that a back
  // step returns here. The space in "ch a" is escaped as %20, and "see all" uses the context's
  // venue key although the taxonomy does not know it.
  EXPECT_EQ(navigator->log, (std::vector<std::string>{"go /channels/browse/time/night", "go /channels/browse/venue/gym",
                                                      "go /channels/browse/all/all", "go /channels/search",
                                                      "push /channels/detail/ch%20a"}));
}

TEST_F(ChannelsModelsTest, ExploreTileRoutesStayInsideThePlayersPages) {
  // The page now lies under a player's route. The browse route expected below must keep the
  // /host/devices/dev-1 prefix instead of starting at /channels.
  navigator->here = {"/host/devices/dev-1/channels", {{"deviceId", "dev-1"}}};
  explore = makeExplore();
  answerContext(demoExplore());
  answerTaxonomy();
  // The taxonomy lists Bar first and Café second, yet the badge is on the first tile: the venue's
  // own tile is moved to the front.
  EXPECT_EQ(at(explore->tiles()[0].toMap(), "badge"), "Your venue");
  explore->openTile("cafe");
  EXPECT_EQ(navigator->log, (std::vector<std::string>{"go /host/devices/dev-1/channels/browse/venue/cafe"}));
}

TEST_F(ChannelsModelsTest, PlayNowPlaysFromTheTopOrTellsTheFailure) {
  // Only "ch-lead" has a canned context. Loading "ch-missing" therefore fails, which is the second
  // half of the test.
  player->contexts["ch-lead"] = demoContext("ch-lead", "Evening Café Jazz", {"One", "Two"});
  explore = makeExplore();
  answerContext(demoExplore());
  std::vector<QString> messages;
  QObject::connect(explore.get(), &ChannelsPageModel::message, [&](const QString& m) { messages.push_back(m); });
  explore->playPlaylist("ch-lead");
  settle();
  // The canned tracks are named after the playlist and their index, so "ch-lead-t0" at 0 is the
  // first track.
  EXPECT_EQ(started, (std::vector<std::pair<std::string, std::size_t>>{{"ch-lead-t0", 0}}));
  explore->playPlaylist("ch-missing");
  settle();
  // The failed playlist did not reach the starter: the one start is still that of "ch-lead".
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(messages, (std::vector<QString>{"Couldn't play this playlist. Try again later."}));
}

TEST_F(ChannelsModelsTest, AddToScheduleIsOfferedForAKnownDeviceAndOpensTheFormWithTheLeadAndTheSlot) {
  explore = makeExplore();
  answerContext(demoExplore());
  EXPECT_FALSE(explore->canAddToSchedule());  // no paired device outside a player route
  // The action is called although the button would be absent. It must stop before the schedule is
  // asked for, as there is no device to ask about.
  explore->addLeadToSchedule();
  settle();
  EXPECT_TRUE(schedules->asked.empty());

  // The page is rebuilt on a player's route. Nothing is paired in this test, so "dev-7" can only
  // come from the route's deviceId parameter.
  explore.reset();
  navigator->here = {"/host/devices/dev-7/channels", {{"deviceId", "dev-7"}}};
  explore = makeExplore();  // the context is still held
  ASSERT_EQ(explore->heroState(), "lead");
  ASSERT_TRUE(explore->canAddToSchedule());
  // The bridge is reached through the schedule model's "ui" property, and the test listens to its
  // signals in place of a drawn form.
  auto* bridge = qobject_cast<schedule::ScheduleUiBridge*>(explore->schedule()->property("ui").value<QObject*>());
  ASSERT_NE(bridge, nullptr);
  std::vector<QObject*> forms;
  QObject::connect(bridge, &schedule::ScheduleUiBridge::formRequested, [&](QObject* form) { forms.push_back(form); });
  explore->addLeadToSchedule();
  settle();
  // One load, for the route's device and no other.
  EXPECT_EQ(schedules->asked, (std::vector<std::string>{"dev-7"}));
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0]->property("channelText").toString(), "Evening Café Jazz");
  // The form opens at 1020 and 1260, the minutes of the demo context's slot, which the hero passes
  // on with its lead.
  EXPECT_EQ(forms[0]->property("startMinute").toInt(), 17 * 60);  // the context's slot
  EXPECT_EQ(forms[0]->property("endMinute").toInt(), 21 * 60);
  QMetaObject::invokeMethod(forms[0], "dismiss");  // the flow ends with the form
  settle();
}

TEST_F(ChannelsModelsTest, AddToScheduleFollowsThePairedDeviceAndTellsAScheduleThatDidNotLoad) {
  // The store is filled before the page is built. The location names no device here, so the paired
  // "dev-1" is the one used.
  paired->info = schedule::testing::pairedAs("dev-1");
  schedules->offline = true;
  explore = makeExplore();
  answerContext(demoExplore());
  ASSERT_TRUE(explore->canAddToSchedule());
  auto* bridge = qobject_cast<schedule::ScheduleUiBridge*>(explore->schedule()->property("ui").value<QObject*>());
  ASSERT_NE(bridge, nullptr);
  std::vector<QString> bars;
  // A schedule that cannot be loaded is told by the schedule flow through its own bridge, so the
  // test listens there and not to the page's message signal.
  QObject::connect(bridge, &schedule::ScheduleUiBridge::snackBar,
                   [&](int, const QString& text, const QString&) { bars.push_back(text); });
  explore->addLeadToSchedule();
  settle();
  EXPECT_EQ(schedules->asked, (std::vector<std::string>{"dev-1"}));
  EXPECT_EQ(bars, (std::vector<QString>{"Couldn't load the schedule \u2014 check your connection and try again."}));
}

TEST_F(ChannelsModelsTest, TheStationsShelfShowsTheStationsOfThePlayer) {
  explore = makeExplore();
  auto* stations = explore->stations();
  ASSERT_NE(stations, nullptr);
  // "cards" needs the list to be loaded and not empty. The two demo stations then appear in the
  // order in which they were given.
  EXPECT_EQ(stations->property("body").toString(), "cards");
  const auto cards = stations->property("cards").toList();
  ASSERT_EQ(cards.size(), 2);
  EXPECT_EQ(at(cards[0].toMap(), "name"), "Harbour radio");
}

TEST_F(ChannelsModelsTest, SaveToggleFlipsAtOnceAndRollsBackOnFailure) {
  explore = makeExplore();
  answerContext(demoExplore());
  answerPages("cafe", VocalsFilter::any, demoPage("v", 3, 3));
  std::vector<QString> messages;
  QObject::connect(explore.get(), &ChannelsPageModel::message, [&](const QString& m) { messages.push_back(m); });
  // Reads the shelf afresh on each call. A row kept from earlier would be a copy and would not
  // show the toggle.
  const auto savedOf = [&] { return explore->venueShelf().value("playlists").toList()[0].toMap().value("saved").toBool(); };
  EXPECT_FALSE(savedOf());
  // The second argument is what the card shows now, so false asks for a save and true would ask
  // for the opposite.
  explore->toggleSaved("v0", false);
  settle();
  EXPECT_TRUE(savedOf());  // before the service answers
  // The save request is open at this point, so the flag seen above came from the override and not
  // from an answer.
  ASSERT_EQ(repository->saves.back().arg, "save v0");
  repository->saves.back().answer.completeError(std::make_exception_ptr(network::SocketError("x")));
  settle();
  // The failure takes the override back, and the card shows the playlist's own unsaved state
  // again.
  EXPECT_FALSE(savedOf());
  EXPECT_EQ(messages, (std::vector<QString>{"Couldn't update saved status. Try again."}));
}

TEST_F(ChannelsModelsTest, KeywordPageFiltersPagesAndLeadsBack) {
  // The page is given its route's two strings as they are, and it decides itself whether they name
  // a page.
  keyword = std::make_unique<KeywordPageModel>(container, widgets::qmlLocalizations(), navigator, "mood", "calm");
  settle();
  EXPECT_TRUE(keyword->valid());
  EXPECT_EQ(keyword->resultState(), "loading");
  answerTaxonomy();
  EXPECT_EQ(keyword->title(), "Calm");
  const auto chips = keyword->chips();
  ASSERT_EQ(chips.size(), 8);  // All, four venues, divider, Vocals, Instrumental
  EXPECT_EQ(at(chips[1].toMap(), "label"), "Bar");

  // Chip 0 is All and chip 1 is Bar, so index 2 is Café. Choosing it asks for a new first page
  // with the venue added to the page's own mood.
  keyword->selectChip(2);  // Café
  settle();
  // The reference is used only until this request is answered, before another one is added to the
  // list.
  auto& call = repository->pages.back();
  EXPECT_EQ(call.query.venue, "cafe");
  EXPECT_EQ(call.query.mood, "calm");
  EXPECT_TRUE(keyword->canClearFilters());
  // Four of nine playlists come with the token "4". The footer therefore counts 4 / 9, and the
  // page may load more.
  call.answer.complete(demoPage("k", 4, 9, "4"));
  settle();
  EXPECT_EQ(keyword->resultState(), "grid");
  EXPECT_EQ(keyword->subtitle(), "9 curated playlists for Calm");
  EXPECT_EQ(keyword->footerText(), "4 / 9 playlists");
  EXPECT_TRUE(keyword->canLoadMore());
  EXPECT_TRUE(keyword->playlists()[1].toMap().value("newLine").toString().isEmpty());  // no counts in the grid

  // 900 px below the view is beyond the 480 px limit and asks for nothing, while 200 px is under
  // it and asks for exactly one further page.
  const auto before = repository->pages.size();
  keyword->contentBelowView(900);
  settle();
  EXPECT_EQ(repository->pages.size(), before);
  keyword->contentBelowView(200);
  settle();
  ASSERT_EQ(repository->pages.size(), before + 1);
  EXPECT_EQ(keyword->footerKind(), "progress");
  repository->pages.back().answer.completeError(std::make_exception_ptr(network::SocketError("x")));
  settle();
  EXPECT_EQ(keyword->footerKind(), "retry");
  keyword->contentBelowView(0);  // a failed page stops the endless scroll
  settle();
  EXPECT_EQ(repository->pages.size(), before + 1);
  // An explicit retry gets past the failure that holds the endless scroll back, and one more
  // request goes out.
  keyword->loadMore();
  settle();
  EXPECT_EQ(repository->pages.size(), before + 2);

  // Clearing the venue asks for a first page again, and back() is now that request. The further
  // page asked for just before is left unanswered.
  keyword->clearFilters();
  settle();
  repository->pages.back().answer.complete(PlaylistPage{});
  settle();
  // An empty page without filters is still "empty", but there is nothing left to clear.
  EXPECT_EQ(keyword->resultState(), "empty");
  EXPECT_FALSE(keyword->canClearFilters());

  // With nothing to pop, the page goes to the channels root. Once the navigator can pop, the same
  // call steps back instead, so the log holds one of each.
  keyword->openExplore();
  navigator->poppable = true;
  keyword->openExplore();
  EXPECT_EQ(navigator->log, (std::vector<std::string>{"go /channels", "pop"}));
}

TEST_F(ChannelsModelsTest, KeywordPageOfAnUnknownDimensionDoesNotExist) {
  // One pair has an unknown dimension and the other a known one with an empty key. Neither makes a
  // page.
  for (const auto& [dimension, key] : std::vector<std::pair<std::string, std::string>>{{"genre", "jazz"}, {"venue", ""}}) {
    KeywordPageModel model(container, widgets::qmlLocalizations(), navigator, dimension, key);
    EXPECT_FALSE(model.valid()) << dimension;
  }
  settle();
  // An invalid page must not ask the service for anything.
  EXPECT_TRUE(repository->pages.empty());
}

TEST_F(ChannelsModelsTest, DetailSortsPlaysFromTheTappedTrackAndRetriesWhatFailed) {
  // Has the tracks ready from the start, so that the empty load list below is due to the
  // metadata's failure and not to missing data.
  player->contexts["ch"] = demoContext("ch", "Lounge", {"A", "B", "C"});
  detail = std::make_unique<PlaylistDetailModel>(container, widgets::qmlLocalizations(), navigator, "ch");
  settle();
  EXPECT_EQ(detail->state(), "loading");
  repository->metas.back().answer.completeError(std::make_exception_ptr(network::SocketError("x")));
  settle();
  EXPECT_EQ(detail->state(), "error");
  EXPECT_TRUE(player->loads.empty());  // the tracks wait for the metadata
  // The retry asks for the metadata again, since that is the part that failed. Once it is
  // answered, the tracks follow.
  detail->retry();
  settle();
  ChannelDetailMeta meta{demoPlaylist("ch", "Lounge", 3), {}};
  // The dates are set against the loop's own wall clock, so that "Today" and the seven-day count
  // fit the time the model sees. One track is an hour old, one is 30 days old and ch-t1 has no
  // date.
  const auto now = std::chrono::floor<std::chrono::microseconds>(loop.wallNow());
  meta.addedDates = {{"ch-t2", now - 1h}, {"ch-t0", now - 30 * 24h}};
  repository->metas.back().answer.complete(meta);
  settle();
  ASSERT_EQ(detail->state(), "tracks");
  EXPECT_EQ(detail->title(), "Lounge");
  EXPECT_EQ(at(detail->hero(), "countLine"), "3 tracks");
  // Only the hour-old track falls within the seven days. A count of one also takes the singular
  // "track".
  EXPECT_EQ(at(detail->hero(), "newLine"), "+1 new track in the last 7 days");
  EXPECT_TRUE(detail->hasDates());
  EXPECT_TRUE(detail->canSave());
  EXPECT_EQ(detail->saveLabel(), "Save");

  // Newest first gives C (an hour), A (30 days) and then B, which has no date.
  detail->setRecentlyAdded(true);
  settle();
  const auto rows = detail->rows();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(at(rows[0].toMap(), "title"), "C");
  // The number is the place in the list as shown: C is 1 here although it is the third track of
  // the playlist.
  EXPECT_EQ(rows[0].toMap().value("number").toInt(), 1);
  EXPECT_EQ(at(rows[0].toMap(), "dateCell"), "Today");
  EXPECT_EQ(at(rows[2].toMap(), "title"), "B");  // undated last
  // Row 0 shown is C, whose index in the playlist is 2. The start must use the playlist's index,
  // or track A would be played.
  detail->playRow(0);
  settle();
  EXPECT_EQ(started, (std::vector<std::pair<std::string, std::size_t>>{{"ch-t2", 2}}));
  // Playing the whole playlist does not follow the sorting on the screen: it starts at the
  // playlist's own first track.
  detail->play();
  settle();
  EXPECT_EQ(started.back(), (std::pair<std::string, std::size_t>{"ch-t0", 0}));

  // The download buttons: the playlist's in playlist order, each row its own track.
  std::vector<QString> handed;
  for (const auto& t : detail->downloadTracks()) handed.push_back(at(t.toMap(), "id"));
  EXPECT_EQ(handed, (std::vector<QString>{"ch-t0", "ch-t1", "ch-t2"}));
  // `rows` was read under "Recently added", so the row's download entry must belong to C and not
  // to the playlist's first track.
  const auto firstTrack = rows[0].toMap().value("track").toMap();
  EXPECT_EQ(at(firstTrack, "id"), "ch-t2");
  EXPECT_EQ(at(firstTrack, "title"), "C");
  EXPECT_EQ(at(firstTrack, "channelId"), "ch");
  EXPECT_EQ(at(firstTrack, "playlistName"), "Lounge");
}

TEST_F(ChannelsModelsTest, DetailOfAnEmptyOrEditablePlaylist) {
  detail = std::make_unique<PlaylistDetailModel>(container, widgets::qmlLocalizations(), navigator, "mine");
  settle();
  // The metadata's track count of 0 is enough to show the page as empty.
  auto mine = demoPlaylist("mine", "My mix", 0);
  mine.editable = true;
  repository->metas.back().answer.complete(ChannelDetailMeta{mine, {}});
  settle();
  EXPECT_EQ(detail->state(), "empty");
  // The playlist is editable, so no save button is offered for it.
  EXPECT_FALSE(detail->canSave());
  EXPECT_TRUE(player->loads.empty());  // the tracks are not loaded
}

TEST_F(ChannelsModelsTest, DetailAddsThePlaylistToTheScheduleOfAKnownDeviceProposingNoTimes) {
  player->contexts["ch"] = demoContext("ch", "Lounge", {"A", "B"});
  // Opens the page and answers its metadata. A failed ASSERT in here leaves only this lambda and
  // not the test around it.
  const auto open = [&] {
    detail = std::make_unique<PlaylistDetailModel>(container, widgets::qmlLocalizations(), navigator, "ch");
    settle();
    repository->metas.back().answer.complete(ChannelDetailMeta{demoPlaylist("ch", "Lounge", 2), {}});
    settle();
    ASSERT_EQ(detail->state(), "tracks");
  };
  open();
  EXPECT_FALSE(detail->canAddToSchedule());  // no paired device outside a player route
  // Calling the action without a device must do nothing, so the list of schedules asked for stays
  // empty.
  detail->addToSchedule();
  settle();
  EXPECT_TRUE(schedules->asked.empty());

  detail.reset();
  settle();  // the page's loads go with it
  // The same playlist is opened again under a player's route. Its deviceId parameter gives the
  // page the device it lacked before.
  navigator->here = {"/host/devices/dev-7/channels/detail/ch", {{"deviceId", "dev-7"}, {"id", "ch"}}};
  open();
  ASSERT_TRUE(detail->canAddToSchedule());
  auto* bridge = qobject_cast<schedule::ScheduleUiBridge*>(detail->schedule()->property("ui").value<QObject*>());
  ASSERT_NE(bridge, nullptr);
  std::vector<QObject*> forms;
  std::vector<QString> bars;
  QObject::connect(bridge, &schedule::ScheduleUiBridge::formRequested, [&](QObject* form) { forms.push_back(form); });
  QObject::connect(bridge, &schedule::ScheduleUiBridge::snackBar,
                   [&](int, const QString& text, const QString&) { bars.push_back(text); });
  detail->addToSchedule();
  settle();
  EXPECT_EQ(schedules->asked, (std::vector<std::string>{"dev-7"}));
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0]->property("channelText").toString(), "Lounge");
  // No times proposed: the form's own defaults.
  EXPECT_EQ(forms[0]->property("startMinute").toInt(), 8 * 60);
  EXPECT_EQ(forms[0]->property("endMinute").toInt(), 18 * 60);

  // One day is picked before the form is sent. Its times stay at the defaults checked above.
  QMetaObject::invokeMethod(forms[0], "toggleDay", Q_ARG(int, 1));
  QMetaObject::invokeMethod(forms[0], "submit");
  settle();
  ASSERT_EQ(repository->saves.size(), 1u);  // not in the library yet
  EXPECT_EQ(repository->saves.back().arg, "save ch");
  // Answering the library save lets the flow go on to write the schedule. Until then it waits.
  repository->saves.back().answer.complete();
  settle();
  ASSERT_EQ(schedules->saves.size(), 1u);
  EXPECT_EQ(schedules->saves[0].deviceId, "dev-7");
  // The scripted schedule started without entries, so the draft holds just the one that the form
  // added.
  ASSERT_EQ(schedules->saves[0].draft.entries.size(), 1u);
  EXPECT_EQ(schedules->saves[0].draft.entries[0].channelId, "ch");
  // Both steps are told in a single bar at the end, not in one bar each.
  EXPECT_EQ(bars, (std::vector<QString>{"Saved to your library and added to schedule"}));
}

TEST_F(ChannelsModelsTest, DetailTellsAnAddToScheduleThatFailedAndLogsIt) {
  paired->info = schedule::testing::pairedAs("dev-1");
  player->contexts["ch"] = demoContext("ch", "Lounge", {"A"});
  // Unsaved edits on the schedule screen: the flow goes there, and the router refuses.
  auto editing = container.listen(schedule::scheduleEditorProvider("dev-1"), [](const auto&, const auto&) {});
  settle();
  // The entry is added but not saved, which leaves the editor of "dev-1" with edits in progress.
  // `editing` keeps the subscription, and with it that editor, until the test ends.
  container.read(schedule::scheduleEditorProvider("dev-1").notifier())
      ->addEntry(schedule::testing::scheduleSlot(1, 60, 120, "other"));
  // The refused navigation comes back as an error from the schedule flow. addChannelToSchedule
  // turns it into the page's message and the log line expected below.
  navigator->refuseGo = true;
  detail = std::make_unique<PlaylistDetailModel>(container, widgets::qmlLocalizations(), navigator, "ch");
  settle();
  auto lounge = demoPlaylist("ch", "Lounge", 1);
  // A playlist that is already saved needs no library save, so the flow does not wait for an
  // answer from the repository.
  lounge.saved = true;
  repository->metas.back().answer.complete(ChannelDetailMeta{lounge, {}});
  settle();
  ASSERT_TRUE(detail->canAddToSchedule());
  std::vector<QObject*> forms;
  QObject::connect(qobject_cast<schedule::ScheduleUiBridge*>(detail->schedule()->property("ui").value<QObject*>()),
                   &schedule::ScheduleUiBridge::formRequested, [&](QObject* form) { forms.push_back(form); });
  std::vector<QString> messages;
  QObject::connect(detail.get(), &ChannelsPageModel::message, [&](const QString& m) { messages.push_back(m); });
  // The lines logged so far are dropped, because the comparison below takes the whole list.
  logs->records.clear();
  detail->addToSchedule();
  settle();
  ASSERT_EQ(forms.size(), 1u);
  QMetaObject::invokeMethod(forms[0], "toggleDay", Q_ARG(int, 2));
  QMetaObject::invokeMethod(forms[0], "submit");
  settle();
  EXPECT_EQ(messages, (std::vector<QString>{"Couldn't add to the schedule. Try again later."}));
  EXPECT_EQ(logs->summaries(), (std::vector<std::string>{"W explore.schedule add to schedule failed"}));
  // The failure came before any write, so the scripted schedule received no save.
  EXPECT_TRUE(schedules->saves.empty());
}

TEST_F(ChannelsModelsTest, APickerRowPreviewsItsPlaylistAndStopsIt) {
  player->contexts["ch"] = demoContext("ch", "Lounge", {"A", "B"});
  auto output = std::make_shared<testing::RecordingPreviewOutput>();
  // The preview gets a container of its own, since the fixture's has no preview output and no word
  // on whether the venue is playing. It is declared before the model, which must go first.
  di::ProviderContainer runtime{{
      channelPreviewOutputProvider.overrideWithValue(std::static_pointer_cast<player::ChannelPreviewOutput>(output)),
      player::venuePlaybackActiveProvider.overrideWithValue(false),
      player::playerRepositoryProvider.overrideWithValue(std::static_pointer_cast<player::PlayerRepository>(player)),
  }};
  auto preview = std::make_unique<ChannelPreviewModel>(runtime);
  EXPECT_EQ(preview->statusFor("ch"), "idle");
  // The same call starts and stops: the first toggle loads the playlist and plays its first track,
  // and the second one stops it.
  preview->toggle("ch");
  settle();
  EXPECT_EQ(preview->statusFor("ch"), "playing");
  EXPECT_TRUE(preview->isActive("ch"));
  // The status belongs to one playlist. Other rows stay idle while this one plays.
  EXPECT_EQ(preview->statusFor("other"), "idle");
  preview->toggle("ch");
  settle();
  EXPECT_EQ(preview->statusFor("ch"), "idle");
  EXPECT_EQ(output->log, (std::vector<std::string>{"play ch-t0", "stop"}));
  // The model ends its subscription while `runtime` still exists, and the loop then runs what that
  // leaves behind.
  preview.reset();
  settle();
}

// ---- The pages offscreen --------------------------------------------------

// Answers every call at once from the demo values.
class CannedChannelsRepository final : public ChannelsRepository {
 public:
  async::Future<ExploreContext> getExploreContext() override { return async::Future<ExploreContext>::value(demoExplore()); }
  async::Future<ChannelTaxonomy> listTaxonomy() override { return async::Future<ChannelTaxonomy>::value(demoTaxonomy()); }
  async::Future<PlaylistPage> listChannels(ChannelQuery query) override {
    // A request of the browse page's size gets 10 playlists, and smaller shelves get 6. The total
    // of 24 shows a partial count, but no token is given, so the pages do not fetch further.
    const int count = query.pageSize == kBrowsePageSize ? 10 : 6;
    return async::Future<PlaylistPage>::value(demoPage(query.vocals == VocalsFilter::vocals ? "s" : "p", count, 24));
  }
  async::Future<ChannelDetailMeta> getChannelMeta(std::string id) override {
    // The 6 tracks match the six titles that the fixture registers for "ch-lead".
    ChannelDetailMeta meta{demoPlaylist(id, "Evening Café Jazz", 6), {}};
    const auto now = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
    // Two tracks have dates: t0 is two days old and t3 is 40 days old. "Recently added" thus
    // begins with t0 and t3, which the row menu test relies on.
    meta.addedDates = {{id + "-t0", now - 2 * 24h}, {id + "-t3", now - 40 * 24h}};
    return async::Future<ChannelDetailMeta>::value(meta);
  }
  async::Future<std::vector<Playlist>> listLibraryPlaylists() override {
    return async::Future<std::vector<Playlist>>::value({});
  }
  async::Future<void> saveChannel(std::string) override { return async::Future<void>::value(); }
  async::Future<void> unsaveChannel(std::string) override { return async::Future<void>::value(); }
};

// Closes a slot form, so that the add-to-schedule flow waiting on it ends.
void dismissForm(QObject* form) {
  // QPointer turns null when the form is deleted, which is what the wait looks for. The wait gives
  // up after a second and does not fail the test by itself.
  QPointer<QObject> open(form);
  QMetaObject::invokeMethod(form, "dismiss");
  widgets::testing::waitUntil([&] { return open.isNull(); }, 1000);
}

// `name` becomes part of the screenshot's file name, `component` is the QML type to open, and
// `size` is that of both the window and the picture.
struct Shot {
  const char* name;
  const char* component;
  QSize size;
};

// Draws the real QML pages over canned answers on the Qt event loop. Here the tests wait for a
// state to appear instead of stepping a virtual clock.
class ChannelsScreenshots : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }
  ChannelsScreenshots() {
    player->contexts["ch-lead"] = demoContext(
        "ch-lead", "Evening Café Jazz", {"Blue Hour", "Velvet Window", "Cedar Street", "Lotus Garden", "Amber Tide", "Silk Echo"});
  }
  // The window goes before the models it is bound to, and the models go before the container. The
  // localizations are shared by the whole process, so the language is set back to English for
  // later tests.
  ~ChannelsScreenshots() override {
    window.reset();
    models.clear();
    widgets::qmlLocalizations().setLocale({"en"});
  }

  // Opens `component` (a page of Yosk.Channels) over `model` in a window of
  // `size`, kept in `window`; false when it did not open.
  bool openPage(const char* component, QObject* model, QSize size) {
    // %1 is replaced by the page's type name. `model` is a required property, so it has to be
    // given when the window is created.
    const auto qml = QString(R"(
      import QtQuick
      import Yosk.Channels
      Window {
        id: win
        required property var model
        visible: true
        color: "#0B1018"
        %1 { anchors.fill: parent; model: win.model }
      }
    )").arg(component).toUtf8();
    // Replaces the former window, if there is one. The QML bytes live in `qml` until the call has
    // returned.
    window.reset(widgets::testing::openTestWindow(engine, qml.constData(),
                                                  QUrl(QString("qrc:/test/%1Window.qml").arg(component)), "model", model,
                                                  size));
    return window != nullptr;
  }

  // `name` must be explore, keyword or detail, because nothing is added for another one. The model
  // stays in `models` until the fixture ends, so the pointer outlives the window that shows it.
  QObject* modelFor(const std::string& name) {
    auto& l10n = widgets::qmlLocalizations();
    if (name == "explore") models.push_back(std::make_unique<ExplorePageModel>(container, l10n, navigator));
    if (name == "keyword")
      models.push_back(std::make_unique<KeywordPageModel>(container, l10n, navigator, "venue", "cafe"));
    if (name == "detail") {
      // Only the detail page is given download models. They draw on the fake sources of this
      // fixture, which the tests can change while the page is open.
      models.push_back(std::make_unique<PlaylistDetailModel>(
          container, l10n, navigator, "ch-lead",
          std::make_unique<downloads::DownloadsModels>(
              downloadsSource, downloadsActions, storageSource,
              logger->scoped(logging::singleDeviceProcessProvenance()), l10n)));
    }
    return models.back().get();
  }

  // Comes first so that the loop is there before the container and the models are built, and
  // outlives them.
  async::QtEventLoop loop;
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(logging::singleDeviceProcessProvenance());
  // The player's downloads: the second track downloaded, the third on its way.
  downloads::testing::FakeDownloadsScreenSource downloadsSource{[] {
    downloads::DownloadsSnapshot snapshot;
    snapshot.statuses = {{"ch-lead-t1", downloads::DownloadStatus::downloaded()},
                         {"ch-lead-t2", downloads::DownloadStatus::downloading(0.4)}};
    return snapshot;
  }()};
  // Records what the download buttons ask for. No file is fetched.
  downloads::testing::FakeDownloadsActions downloadsActions;
  downloads::testing::FakeStorageCardSource storageSource;
  std::shared_ptr<CannedPlayerRepository> player = std::make_shared<CannedPlayerRepository>();
  std::shared_ptr<RecordingNavigator> navigator = std::make_shared<RecordingNavigator>();
  std::shared_ptr<schedule::testing::ScriptedScheduleRepository> schedules = [] {
    auto r = std::make_shared<schedule::testing::ScriptedScheduleRepository>();
    r->schedule = schedule::DeviceSchedule{};
    r->schedule->timezone = "Asia/Ho_Chi_Minh";
    return r;
  }();
  std::vector<std::pair<std::string, std::size_t>> started;
  // "dev-1" is paired here, so the pages offer "Add to schedule" although the navigator is not on
  // a player's route.
  di::ProviderContainer container{{
      channelsRepositoryProvider.overrideWithValue(std::static_pointer_cast<ChannelsRepository>(
          std::make_shared<CannedChannelsRepository>())),
      playlistStarterProvider.overrideWithValue(PlaylistStarter([this](player::PlaybackContext c, std::size_t i) {
        started.emplace_back(c.tracks.at(i).id, i);
        return async::Future<void>::value();
      })),
      player::playerRepositoryProvider.overrideWithValue(std::static_pointer_cast<player::PlayerRepository>(player)),
      network::deviceTokenStoreProvider.overrideWithValue(
          std::make_shared<network::testing::MemoryTokenStore>(std::string("token-1"))),
      network::pairedDeviceStoreProvider.overrideWithValue(std::static_pointer_cast<network::PairedDeviceStore>(
          std::make_shared<schedule::testing::MemoryPairedDeviceStore>(schedule::testing::pairedAs("dev-1")))),
      stationsOf(demoStations()),
      noStationShown(),
      schedule::scheduleRepositoryProvider.overrideWithValue(
          std::static_pointer_cast<schedule::ScheduleRepository>(schedules)),
  }};
  // The engine is declared before the models and the window. In the reverse order of destruction,
  // the window goes first and the engine last of the three.
  QQmlEngine engine;
  std::vector<std::unique_ptr<QObject>> models;
  std::unique_ptr<QQuickWindow> window;
};

TEST_F(ChannelsScreenshots, EveryPageInBothLanguages) {
  installChannelsQml(engine);
  const std::vector<Shot> shots = {
      {"channels-explore", "ExplorePage", {1280, 1500}},
      {"channels-explore-compact", "ExplorePage", {420, 1400}},
      {"channels-keyword", "KeywordPage", {1100, 900}},
      {"channels-keyword-compact", "KeywordPage", {420, 900}},
      {"channels-detail", "PlaylistDetailPage", {1280, 760}},
      {"channels-detail-compact", "PlaylistDetailPage", {420, 900}},
  };
  // Two languages by six shots make twelve pictures. The language is set before each model and
  // page is built.
  for (const char* locale : {"en", "vi"}) {
    widgets::qmlLocalizations().setLocale({locale});
    for (const auto& shot : shots) {
      SCOPED_TRACE(std::string(shot.name) + " " + locale);
      // Turns the QML type's name into the key for modelFor. The same key picks the property to
      // wait on below.
      const std::string kind = std::string(shot.component) == "ExplorePage"   ? "explore"
                               : std::string(shot.component) == "KeywordPage" ? "keyword"
                                                                              : "detail";
      auto* model = modelFor(kind);
      ASSERT_TRUE(openPage(shot.component, model, shot.size));
      // A picture taken earlier would show the loading state. The three pages name their loaded
      // state differently, so one check accepts "lead", "grid" and "tracks".
      ASSERT_TRUE(widgets::testing::waitUntil([&] {
        const auto state = model->property(kind == "explore" ? "heroState" : kind == "keyword" ? "resultState" : "state");
        return state == "lead" || state == "grid" || state == "tracks";
      }));
      widgets::testing::saveScreenshot(*window, shot.size, shot.name, locale, 20u);
      // Each page is closed before the next one opens. Its model stays in `models` until the end
      // of the test.
      window.reset();
    }
  }
}

// The detail page at both widths: the cover stands whole below the bar, with
// the list's margin above it, and the bar's title keeps the page's margin.
TEST_F(ChannelsScreenshots, TheDetailShowsItsWholeCoverAndATitleWithItsMargin) {
  installChannelsQml(engine);
  for (const QSize size : {QSize{1280, 760}, QSize{420, 900}}) {
    SCOPED_TRACE(std::to_string(size.width()));
    auto* model = modelFor("detail");
    ASSERT_TRUE(openPage("PlaylistDetailPage", model, size));
    ASSERT_TRUE(widgets::testing::waitUntil([&] { return model->property("state") == "tracks"; }));
    // The state can change before the page is laid out again. The short pause gives the layout
    // time before positions are measured.
    QTest::qWait(100);
    auto* title = widgets::testing::findItem(window->contentItem(), "detailBarTitle");
    ASSERT_NE(title, nullptr);
    // Measured in the scene, so the offsets of all the items around the title count too.
    EXPECT_GE(title->mapToScene(QPointF(0, 0)).x(), 16.0);
    QQuickItem* cover = nullptr;
    // The tree is walked by hand because only a visible cover will do, and the last visible one
    // found is kept. A std::function is used so that the lambda can call itself.
    std::function<void(QQuickItem*)> visibleCover = [&](QQuickItem* at) {
      for (auto* child : at->childItems()) {
        if (child->objectName() == "detailHeroCover" && child->isVisible()) cover = child;
        visibleCover(child);
      }
    };
    visibleCover(window->contentItem());
    ASSERT_NE(cover, nullptr);
    // The title's parent is the bar. The bottom edge of the parent, mapped to the scene, is where
    // the list may begin.
    const double barBottom = title->parentItem()->mapToScene(QPointF(0, title->parentItem()->height())).y();
    // The cover must start at least 16 px under the bar. A smaller value means that the list's
    // margin or part of the cover is hidden.
    EXPECT_GE(cover->mapToScene(QPointF(0, 0)).y(), barBottom + 16) << "the cover is cut under the bar";
    window.reset();
  }
}

TEST_F(ChannelsScreenshots, TappingACardsBookmarkSavesWithoutOpeningIt) {
  installChannelsQml(engine);
  auto* model = modelFor("keyword");
  ASSERT_TRUE(openPage("KeywordPage", model, {1100, 900}));
  ASSERT_TRUE(widgets::testing::waitUntil([&] { return model->property("resultState") == "grid"; }));
  // The first card starts unsaved, as demoPage saves only index 2, so a click on its bookmark must
  // turn the flag to true.
  auto* save = widgets::testing::findItem(window->contentItem(), "playlistCardSave");
  ASSERT_NE(save, nullptr);
  widgets::testing::clickCentre(window.get(), save);
  // The property is read again on each poll, since the list it returns is a copy.
  ASSERT_TRUE(widgets::testing::waitUntil(
      [&] { return model->property("playlists").toList()[0].toMap().value("saved").toBool(); }));
  // The bookmark lies inside a card that opens the playlist when tapped. An empty log shows that
  // the click did not reach the card as well.
  EXPECT_TRUE(navigator->log.empty());
}

TEST_F(ChannelsScreenshots, TheHeroAddsItsLeadToTheScheduleAndTheStationsShelfSitsBelowTheVenueShelf) {
  installChannelsQml(engine);
  auto* model = qobject_cast<ExplorePageModel*>(modelFor("explore"));
  ASSERT_TRUE(openPage("ExplorePage", model, {1280, 1500}));
  // The hero and the paired device arrive separately, so both are awaited before the schedule
  // button is looked for.
  ASSERT_TRUE(widgets::testing::waitUntil([&] { return model->heroState() == "lead" && model->canAddToSchedule(); }));
  auto* stations = widgets::testing::findItem(window->contentItem(), "exploreStations");
  auto* venueShelf = widgets::testing::findItem(window->contentItem(), "shelf-venue");
  auto* browse = widgets::testing::findItem(window->contentItem(), "browseTab0");
  ASSERT_NE(stations, nullptr);
  ASSERT_NE(venueShelf, nullptr);
  ASSERT_NE(browse, nullptr);
  ASSERT_TRUE(widgets::testing::waitUntil([&] { return stations->isVisible(); }));
  // Scene coordinates make items with different parents comparable. A larger y is further down the
  // page.
  const auto top = [](QQuickItem* item) { return item->mapToScene({0, 0}).y(); };
  // From top to bottom the order is the venue shelf, the stations and then the browse tabs.
  EXPECT_GT(top(stations), top(venueShelf));
  EXPECT_LT(top(stations), top(browse));

  auto* bridge = qobject_cast<schedule::ScheduleUiBridge*>(model->schedule()->property("ui").value<QObject*>());
  ASSERT_NE(bridge, nullptr);
  std::vector<QObject*> forms;
  // Connected before the click, so that the request for the form cannot be missed.
  QObject::connect(bridge, &schedule::ScheduleUiBridge::formRequested, [&](QObject* form) { forms.push_back(form); });
  auto* add = widgets::testing::findItem(window->contentItem(), "exploreHeroSchedule");
  ASSERT_NE(add, nullptr);
  ASSERT_TRUE(add->isVisible());
  widgets::testing::clickCentre(window.get(), add);
  ASSERT_TRUE(widgets::testing::waitUntil([&] { return !forms.empty(); }));
  EXPECT_EQ(forms[0]->property("channelText").toString(), "Evening Café Jazz");
  EXPECT_EQ(schedules->asked, (std::vector<std::string>{"dev-1"}));
  // The form is closed before the window, so the flow that waits on it ends while the page is
  // still there.
  dismissForm(forms[0]);
  window.reset();
}

TEST_F(ChannelsScreenshots, TheDetailsDownloadButtonsShowTheDownloadsAndHandThemTheTracks) {
  installChannelsQml(engine);
  auto* model = modelFor("detail");
  ASSERT_TRUE(openPage("PlaylistDetailPage", model, {1280, 760}));
  ASSERT_TRUE(widgets::testing::waitUntil([&] { return model->property("state") == "tracks"; }));
  // One track is on its way: the playlist's button is a ring, then a
  // download button once nothing is running, a badge once all are there.
  auto* ring = widgets::testing::findItem(window->contentItem(), "playlistDownloadProgress");
  ASSERT_NE(ring, nullptr);
  EXPECT_TRUE(ring->isVisible());
  // A snapshot is changed as a local copy and handed back with set(). The page sees nothing until
  // then.
  auto snapshot = downloadsSource.current();
  // Without t2 no track is running. t1 is still downloaded and the others have no status, so the
  // playlist is not complete and the plain button returns.
  snapshot.statuses.erase("ch-lead-t2");
  downloadsSource.set(snapshot);
  auto* all = widgets::testing::findItem(window->contentItem(), "playlistDownloadButton");
  ASSERT_NE(all, nullptr);
  ASSERT_TRUE(widgets::testing::waitUntil([&] { return all->isVisible(); }));
  widgets::testing::clickCentre(window.get(), all);
  ASSERT_TRUE(widgets::testing::waitUntil([&] { return !downloadsActions.calls.empty(); }));
  // All six tracks are handed over, including t1, which is already there: the page does not filter
  // them. takeCalls also empties the record, so the next wait ends only on a new call.
  EXPECT_EQ(downloadsActions.takeCalls(),
            std::vector<std::string>{"downloadAll ch-lead-t0,ch-lead-t1,ch-lead-t2,ch-lead-t3,ch-lead-t4,ch-lead-t5"});

  auto* first = widgets::testing::findItem(window->contentItem(), "detailTrackDownload0");
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->isVisible());
  widgets::testing::clickCentre(window.get(), first);
  ASSERT_TRUE(widgets::testing::waitUntil([&] { return !downloadsActions.calls.empty(); }));
  // The button in a row asks for that row's track alone.
  EXPECT_EQ(downloadsActions.takeCalls(), std::vector<std::string>{"download ch-lead-t0"});

  // Once each of the six tracks is downloaded, neither the ring nor the button has anything left
  // to offer, and the badge takes their place.
  for (int i = 0; i < 6; ++i) snapshot.statuses["ch-lead-t" + std::to_string(i)] = downloads::DownloadStatus::downloaded();
  downloadsSource.set(snapshot);
  auto* badge = widgets::testing::findItem(window->contentItem(), "playlistDownloadedBadge");
  ASSERT_NE(badge, nullptr);
  EXPECT_TRUE(widgets::testing::waitUntil([&] { return badge->isVisible(); }));
  window.reset();
}


TEST_F(ChannelsScreenshots, TheDetailsRowMenuPlaysFromItsTrackAndAddToScheduleOpensTheSlotForm) {
  installChannelsQml(engine);
  auto* model = qobject_cast<PlaylistDetailModel*>(modelFor("detail"));
  ASSERT_TRUE(openPage("PlaylistDetailPage", model, {1280, 760}));
  // canAddToSchedule is awaited together with the tracks, because the schedule button is clicked
  // later in this test.
  ASSERT_TRUE(widgets::testing::waitUntil([&] { return model->state() == "tracks" && model->canAddToSchedule(); }));
  // Under "Recently added" the second row shown is the playlist's fourth track.
  model->setRecentlyAdded(true);
  ASSERT_TRUE(widgets::testing::waitUntil([&] { return model->recentlyAdded(); }));
  // Rows are counted from 0, so this is the second one. Sorted by date the list begins with t0 and
  // t3, which makes this the menu of t3.
  auto* menuButton = widgets::testing::findItem(window->contentItem(), "detailTrackMenu1");
  ASSERT_NE(menuButton, nullptr);
  ASSERT_TRUE(menuButton->isVisible());
  widgets::testing::clickCentre(window.get(), menuButton);
  // The menu's entry is searched for again on each poll, as it may not exist or be visible until
  // the menu is open.
  QQuickItem* playFrom = nullptr;
  ASSERT_TRUE(widgets::testing::waitUntil([&] {
    playFrom = widgets::testing::findItem(window->contentItem(), "trackRowPlayFrom");
    return playFrom && playFrom->isVisible();
  }));
  EXPECT_TRUE(started.empty());  // opening the menu does not play the row
  widgets::testing::clickCentre(window.get(), playFrom);
  ASSERT_TRUE(widgets::testing::waitUntil([&] { return !started.empty(); }));
  // The start uses the track's place in the playlist, 3, and not its place on the screen, 1.
  EXPECT_EQ(started, (std::vector<std::pair<std::string, std::size_t>>{{"ch-lead-t3", 3}}));

  auto* bridge = qobject_cast<schedule::ScheduleUiBridge*>(model->schedule()->property("ui").value<QObject*>());
  ASSERT_NE(bridge, nullptr);
  std::vector<QObject*> forms;
  QObject::connect(bridge, &schedule::ScheduleUiBridge::formRequested, [&](QObject* form) { forms.push_back(form); });
  auto* add = widgets::testing::findItem(window->contentItem(), "detailAddToSchedule");
  ASSERT_NE(add, nullptr);
  ASSERT_TRUE(add->isVisible());
  widgets::testing::clickCentre(window.get(), add);
  ASSERT_TRUE(widgets::testing::waitUntil([&] { return !forms.empty(); }));
  EXPECT_EQ(forms[0]->property("channelText").toString(), "Evening Café Jazz");
  EXPECT_EQ(schedules->asked, (std::vector<std::string>{"dev-1"}));
  // The schedule's own host shows the sheet.
  EXPECT_TRUE(widgets::testing::waitUntil([&] {
    // The sheet is looked for in the page's own window, which proves that it is really drawn and
    // not just requested through the signal.
    auto* title = widgets::testing::findItem(window->contentItem(), "formTitle");
    return title && title->isVisible();
  }));
  dismissForm(forms[0]);
  window.reset();
}

}  // namespace
}  // namespace yosk::channels
