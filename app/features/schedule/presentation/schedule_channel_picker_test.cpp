// The channel picker on the virtual clock over a fake channel service: the
// debounced query, the default list and the search results, the
// library-first save of a playlist from outside the library, and the rows'
// previews over a recording preview output.
#include "features/schedule/presentation/schedule_channel_picker.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/network/identity/device_identity.h"
#include "core/network/testing/memory_token_store.h"
#include "features/channels/data/channels_repository_impl.h"
#include "features/channels/presentation/testing/channels_page_fixtures.h"
#include "features/channels/testing/fake_channels_repository.h"
#include "features/library/application/saved_playlists.h"
#include "features/player/application/now_playing_notifier.h"

namespace yosk::schedule {
namespace {

using namespace std::chrono_literals;
using channels::Playlist;
using channels::testing::playlist;

// The track count and tag are what the rows build their subtitles from, and a count of 0 makes the
// disabled row with the empty badge.
Playlist withTracks(std::string id, int tracks, std::string tag = "") {
  auto p = playlist(std::move(id));
  p.trackCount = tracks;
  p.tag = std::move(tag);
  return p;
}

// Ids in display order, so comparing them checks a section's order as well as its content.
std::vector<std::string> idsOf(const PickerSection& s) {
  std::vector<std::string> ids;
  for (const auto& r : s.rows) ids.push_back(r.playlist.id);
  return ids;
}

// Whether the venue's own player plays, as the test sets it.
class VenuePlaying : public di::Notifier<bool> {
 public:
  // Each container starts with the venue silent; a test turns playback on through set().
  bool build() override { return false; }
  void set(bool on) { setState(on); }
};
// The fixture's container makes venuePlaybackActiveProvider watch this one, so set() reaches the
// picker as a provider change, the way a real change of playback would.
const di::NotifierProvider<VenuePlaying> venuePlayingProvider("venuePlayingProvider");

// The fake repository leaves its calls open until a test answers them, so a test can look at the
// picker between a request and its answer. open() builds the picker, and answerLibrary() and
// answerShelf() then complete the pending requests; each of the three drains the loop, so the view
// is settled when it returns.
class PickerTest : public ::testing::Test {
 protected:
  PickerTest() { logger->addSink(sink); }
  // The picker goes first, while the container and the loop still exist. Calls a test left open
  // are then failed and the loop drained, so their continuations run before the members they may
  // use are destroyed.
  ~PickerTest() override {
    picker.reset();
    repo->failPending();
    loop.runUntilIdle();
  }
  void open(std::string chosen = "") {
    // The ports record instead of acting: a close lands in closed and a message in messages, where
    // the tests count them.
    ScheduleChannelPicker::Ports ports;
    ports.close = [this](std::optional<Playlist> p) { closed.push_back(std::move(p)); };
    ports.showMessage = [this](const std::string& m) { messages.push_back(m); };
    ports.logger = logger->scoped(logging::singleDeviceProcessProvenance());
    // The change callback does nothing, because the tests read view() themselves after draining
    // the loop.
    picker = std::make_unique<ScheduleChannelPicker>(container, std::move(chosen), en, std::move(ports), [] {});
    loop.runUntilIdle();
  }
  // Answers every library call still open and skips the completed ones, so a second use after a
  // save answers only the reload.
  void answerLibrary(std::vector<Playlist> playlists) {
    for (auto& call : repo->libraries) {
      if (!call.answer.isCompleted()) call.answer.complete(playlists);
    }
    loop.runUntilIdle();
  }
  void answerShelf(std::vector<Playlist> playlists) {
    for (auto& call : repo->pages) {
      // Only the featured query is answered here. A search request stays pending, and the test
      // completes it itself through the last entry of pages.
      if (!call.answer.isCompleted() && call.query.featuredOnly) {
        call.answer.complete(channels::PlaylistPage{playlists, static_cast<std::int32_t>(playlists.size()), {}});
      }
    }
    loop.runUntilIdle();
  }

  // Members are destroyed in reverse order, so the loop, declared first, outlives the container
  // and the picker.
  async::ManualEventLoop loop;
  const i18n::AppLocalizationsEn en;
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(logging::singleDeviceProcessProvenance());
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<channels::testing::FakeChannelsRepository> repo =
      std::make_shared<channels::testing::FakeChannelsRepository>();
  std::shared_ptr<channels::testing::RecordingPreviewOutput> output =
      std::make_shared<channels::testing::RecordingPreviewOutput>();
  std::shared_ptr<channels::testing::CannedPlayerRepository> player =
      std::make_shared<channels::testing::CannedPlayerRepository>();
  // The channel repository, token store, preview output and player repository are test doubles;
  // providers not listed here keep their normal build.
  di::ProviderContainer container{
      {channels::channelsRepositoryProvider.overrideWithValue(std::static_pointer_cast<channels::ChannelsRepository>(repo)),
       network::deviceTokenStoreProvider.overrideWithValue(std::static_pointer_cast<network::DeviceTokenStore>(
           std::make_shared<network::testing::MemoryTokenStore>("token-1"))),
       channels::channelPreviewOutputProvider.overrideWithValue(
           std::static_pointer_cast<player::ChannelPreviewOutput>(output)),
       player::playerRepositoryProvider.overrideWithValue(std::static_pointer_cast<player::PlayerRepository>(player)),
       player::venuePlaybackActiveProvider.overrideWith([](di::Ref ref) { return ref.watch(venuePlayingProvider); })}};
  std::unique_ptr<ScheduleChannelPicker> picker;
  // One entry for each close, so its size also shows that the picker closed once and not twice.
  std::vector<std::optional<Playlist>> closed;
  std::vector<std::string> messages;
};

// Covers three rules at once: a suggestion already in the library is left out, playlists without
// tracks stay listed, and the chosen id marks its row.
TEST_F(PickerTest, TheDefaultListShowsTheLibraryThenNewSuggestions) {
  open("lib2");
  // open() has drained the loop, but neither request has been answered, so the picker is still
  // loading.
  EXPECT_EQ(picker->view().body, PickerView::Body::progress);
  ASSERT_FALSE(repo->pages.empty());
  for (const auto& call : repo->pages) EXPECT_EQ(call.query, pickerSuggestionsQuery());
  answerLibrary({withTracks("lib1", 3, "Jazz"), withTracks("lib2", 5), withTracks("gone", 0)});
  answerShelf({withTracks("lib1", 3), withTracks("sug", 8), withTracks("none", 0)});
  const auto& v = picker->view();
  ASSERT_EQ(v.body, PickerView::Body::list);
  ASSERT_EQ(v.sections.size(), 2u);
  EXPECT_EQ(v.sections[0].title, "In your library");
  EXPECT_EQ(idsOf(v.sections[0]), (std::vector<std::string>{"lib1", "lib2", "gone"}));
  EXPECT_EQ(v.sections[1].title, "Suggested by YOSK · added to your library when chosen");
  EXPECT_EQ(idsOf(v.sections[1]), (std::vector<std::string>{"sug", "none"}));  // lib1 only once
  const auto& rows = v.sections[0].rows;
  EXPECT_EQ(rows[0].subtitle, "Jazz · 3 tracks");
  EXPECT_EQ(rows[1].subtitle, "5 tracks");
  // lib2 is the id given to open(), which is why this row is selected and carries the equaliser.
  EXPECT_EQ(rows[1].trailing, PickerRow::Trailing::equaliser);
  EXPECT_TRUE(rows[1].selected);
  // With no tag and no tracks the subtitle is empty, not "0 tracks"; the badge carries that
  // information instead.
  EXPECT_EQ(rows[2].subtitle, "");
  EXPECT_EQ(rows[2].trailing, PickerRow::Trailing::emptyBadge);
  EXPECT_FALSE(rows[2].enabled);
}

// Both answers are empty; the test above shows that a filled library or shelf gives the list body
// instead.
TEST_F(PickerTest, AnEmptyLibraryWithoutSuggestionsShowsTheCallToAction) {
  open();
  answerLibrary({});
  answerShelf({});
  EXPECT_EQ(picker->view().body, PickerView::Body::emptyLibrary);
}

// On the clock "ja" is typed at 0 ms and " jazz " at 200 ms. The second key restarts the wait, so
// nothing is taken at 549 ms and the query changes at 550 ms.
TEST_F(PickerTest, TypingTakesTheQueryOnly350msAfterTheLastKey) {
  open();
  answerLibrary({withTracks("lib1", 3)});
  picker->setText("ja");
  loop.advance(200ms);
  picker->setText(" jazz ");
  loop.advance(349ms);
  // Without the restart "ja" would have become the query at 350 ms, well inside this advance.
  EXPECT_EQ(picker->query(), "");
  EXPECT_FALSE(picker->view().searching);
  loop.advance(1ms);
  loop.runUntilIdle();
  // The query is the trimmed text.
  EXPECT_EQ(picker->query(), "jazz");
  EXPECT_TRUE(picker->view().searching);
  // Spaces alone trim to an empty query, which ends the search.
  picker->setText("   ");
  loop.advance(350ms);
  loop.runUntilIdle();
  EXPECT_EQ(picker->query(), "");
  EXPECT_FALSE(picker->view().searching);
}

// The library is filtered by the picker, while the catalog part comes from the repository's answer
// and loses the playlists the library already holds.
TEST_F(PickerTest, SearchResultsLeaveOutLibraryPlaylistsAndSayWhenNothingIsFound) {
  open();
  auto lounge = withTracks("lib1", 3);
  // The name is matched without regard to case: "jazz" finds "Jazz lounge", and lib2 drops out of
  // the library section.
  lounge.name = "Jazz lounge";
  answerLibrary({lounge, withTracks("lib2", 2)});
  picker->setText("jazz");
  loop.advance(350ms);
  loop.runUntilIdle();
  ASSERT_FALSE(repo->pages.empty());
  // The shelf request was made when the picker opened, so the newest page call is the search. The
  // shelf stays unanswered in this test.
  auto& search = repo->pages.back();
  EXPECT_EQ(search.arg, "jazz");
  // lib1 comes back from the catalog too, but may show only in the library section, which leaves
  // cat1 for the second one.
  search.answer.complete(channels::PlaylistPage{{withTracks("lib1", 3), withTracks("cat1", 9)}, 2, {}});
  loop.runUntilIdle();
  auto v = picker->view();
  ASSERT_EQ(v.sections.size(), 2u);
  EXPECT_EQ(idsOf(v.sections[0]), std::vector<std::string>{"lib1"});
  EXPECT_EQ(v.sections[1].title, "From the catalog · added to your library when chosen");
  EXPECT_EQ(idsOf(v.sections[1]), std::vector<std::string>{"cat1"});
  EXPECT_EQ(v.nothingFound, "");

  // Neither the library nor the catalog has a match now, so the message quotes the query.
  picker->setText("zzz");
  loop.advance(350ms);
  loop.runUntilIdle();
  repo->pages.back().answer.complete(channels::PlaylistPage{{}, 0, {}});
  loop.runUntilIdle();
  EXPECT_EQ(picker->view().nothingFound, "No playlists found for “zzz”.");
}

TEST_F(PickerTest, ALibraryPlaylistIsChosenAtOnce) {
  open();
  answerLibrary({withTracks("lib1", 3)});
  // The returned result is dropped; the outcome is read from closed and saves.
  picker->select(withTracks("lib1", 3)).ignore();
  loop.runUntilIdle();
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0]->id, "lib1");
  EXPECT_TRUE(repo->saves.empty());
}

// The order under test is save, library reload, close. Closing right after the save would return a
// playlist the loaded library does not yet contain.
TEST_F(PickerTest, AnotherPlaylistIsSavedToTheLibraryAndChosenOnceTheLibraryReloaded) {
  open();
  answerLibrary({withTracks("lib1", 3)});
  answerShelf({withTracks("sug", 4)});
  picker->select(withTracks("sug", 4)).ignore();
  loop.runUntilIdle();
  // The save call is still open, so the picker stays in its saving state for the checks below.
  EXPECT_EQ(picker->savingChannelId(), "sug");
  const auto& rows = picker->view().sections[1].rows;
  EXPECT_EQ(rows[0].trailing, PickerRow::Trailing::spinner);
  EXPECT_FALSE(picker->view().sections[0].rows[0].enabled);  // every row waits
  picker->select(withTracks("lib1", 3)).ignore();             // ignored while saving
  loop.runUntilIdle();
  // A single save and no close show that the tap on lib1 had no effect.
  ASSERT_EQ(repo->saves.size(), 1u);
  EXPECT_EQ(repo->saves[0].arg, "save sug");
  repo->saves[0].answer.complete();
  loop.runUntilIdle();
  EXPECT_TRUE(closed.empty());  // the library reloads first
  // The reload is the only library call still open here, and its answer is what lets the picker
  // close with sug.
  answerLibrary({withTracks("lib1", 3), withTracks("sug", 4)});
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0]->id, "sug");
}

TEST_F(PickerTest, AFailedSaveShowsTheMessageAndFreesTheRows) {
  open();
  // An empty library gets no section, so the suggestions are sections[0] here, not sections[1] as
  // in the test above.
  answerLibrary({});
  answerShelf({withTracks("sug", 4)});
  picker->select(withTracks("sug", 4)).ignore();
  loop.runUntilIdle();
  // The failure must do three things: show one message, keep the picker open and clear the saving
  // id, which enables the rows again.
  repo->saves[0].answer.completeError(std::runtime_error("offline"));
  loop.runUntilIdle();
  EXPECT_EQ(messages, std::vector<std::string>{"Couldn't add this playlist to your library. Try again."});
  EXPECT_TRUE(closed.empty());
  EXPECT_EQ(picker->savingChannelId(), std::nullopt);
  EXPECT_TRUE(picker->view().sections[0].rows[0].enabled);
}

// Checks the button function on its own, without a picker. Venue playback blocks starting a
// preview but never stopping one, so the loading and playing cases stay pressable. A failed
// preview looks like an idle one, ready for another try, and a disabled row cannot start one.
TEST_F(PickerTest, PreviewButtonWaitsWhileTheVenuePlaysUnlessItsPreviewRuns) {
  using S = ChannelPreviewStatus;
  using I = PickerPreviewButton::Icon;
  struct Case {
    S status;
    bool venue;
    bool rowEnabled;
    I icon;
    const char* tooltip;
    bool pressable;
  };
  const std::vector<Case> cases = {
      {S::idle, false, true, I::play, "Preview playlist", true},
      {S::idle, true, true, I::play, "This device is playing music. Pause it to preview.", false},
      {S::playing, true, true, I::stop, "Stop preview", true},
      {S::loading, true, true, I::spinner, "Stop preview", true},
      {S::failed, false, true, I::play, "Preview playlist", true},
      {S::idle, false, false, I::play, "Preview playlist", false},
  };
  for (const auto& c : cases) {
    const auto b = pickerPreviewButton(c.status, c.venue, c.rowEnabled, en);
    EXPECT_EQ(b.icon, c.icon);
    EXPECT_EQ(b.tooltip, c.tooltip);
    EXPECT_EQ(b.pressable, c.pressable);
  }
}

TEST_F(PickerTest, ARowPreviewsItsPlaylistUntilTheVenuePlaysAndTellsAFailedPreview) {
  // Only lib1 gets tracks to play. lib2 has no context in the fake player repository, which makes
  // its preview fail further down.
  player->contexts["lib1"] = channels::testing::demoContext("lib1", "Lounge", {"A", "B"});
  open();
  answerLibrary({withTracks("lib1", 3), withTracks("lib2", 2), withTracks("gone", 0)});
  // Reads the view anew on each call, since the buttons change between steps; at() throws on a
  // missing row instead of reading past the end.
  const auto previewOf = [this](std::size_t row) { return picker->view().sections.at(0).rows.at(row).preview; };
  EXPECT_TRUE(previewOf(0).pressable);
  EXPECT_FALSE(previewOf(2).pressable);  // an empty playlist cannot be previewed

  picker->togglePreview("lib1");
  loop.runUntilIdle();
  EXPECT_EQ(previewOf(0).icon, PickerPreviewButton::Icon::stop);
  EXPECT_EQ(previewOf(0).tooltip, "Stop preview");
  EXPECT_EQ(previewOf(1).icon, PickerPreviewButton::Icon::play);
  // The preview starts with the playlist's first track.
  EXPECT_EQ(output->log, std::vector<std::string>{"play lib1-t0"});

  // The venue starts playing: the preview stops and every button waits.
  container.read(venuePlayingProvider.notifier())->set(true);
  loop.runUntilIdle();
  EXPECT_EQ(output->log, (std::vector<std::string>{"play lib1-t0", "stop"}));
  EXPECT_EQ(previewOf(0).icon, PickerPreviewButton::Icon::play);
  EXPECT_FALSE(previewOf(0).pressable);
  EXPECT_EQ(previewOf(0).tooltip, "This device is playing music. Pause it to preview.");
  picker->togglePreview("lib1");
  loop.runUntilIdle();
  // No third entry in the log: togglePreview itself refuses while the venue plays, whatever the
  // button shows.
  EXPECT_EQ(output->log.size(), 2u);

  // A playlist whose tracks do not load: one message, the row can try again.
  container.read(venuePlayingProvider.notifier())->set(false);
  loop.runUntilIdle();
  picker->togglePreview("lib2");
  loop.runUntilIdle();
  EXPECT_EQ(messages, std::vector<std::string>{"Couldn't preview this playlist. Try again."});
  EXPECT_EQ(previewOf(1).icon, PickerPreviewButton::Icon::play);
  EXPECT_TRUE(previewOf(1).pressable);

  // Closing the picker stops the preview output.
  picker->togglePreview("lib1");
  loop.runUntilIdle();
  // The log already holds an earlier "stop", so the last entry has to be a "play" here for the
  // final check to prove that closing the picker stopped it.
  ASSERT_EQ(output->log.back(), "play lib1-t0");
  picker.reset();
  loop.runUntilIdle();
  EXPECT_EQ(output->log.back(), "stop");
}

}  // namespace
}  // namespace yosk::schedule
