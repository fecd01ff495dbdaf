// The download widgets' and storage cards' decisions, without a window.
#include "features/downloads/presentation/downloads_presentation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "features/downloads/presentation/storage_card_presentation.h"
#include "features/downloads/presentation/testing/downloads_fixtures.h"

namespace yosk::downloads {
namespace {

using settings::CacheCapacity;
using testing::add;
using testing::track;
using ::testing::ElementsAre;
using S = DownloadStatus;

// The returned references matter: the functions made by storageCapacityLabelsOf keep a reference
// to the localizations and look texts up later, so these must be long-lived objects rather than
// local copies.
const i18n::AppLocalizations& en() { return i18n::lookupAppLocalizations({"en"}); }
const i18n::AppLocalizations& vi() { return i18n::lookupAppLocalizations({"vi"}); }

// --- PlaylistDownloadButton ---------------------------------------------------------------------

TEST(PlaylistDownloadButton, BadgeThenProgressThenTheButtonWithTheFirstActionableFailure) {
  using K = PlaylistDownloadButtonView::Kind;
  // The second argument decides whether a failure may show on the button. `lost` is built with
  // false and is passed over below, while the two built with true can supply the tooltip and the
  // warning.
  const auto noConnection = S::failed(DownloadFailureKind::noConnection, true);
  const auto storageFull = S::failed(DownloadFailureKind::storageFull, true);
  const auto lost = S::failed(DownloadFailureKind::other, false);
  const struct {
    const char* name;
    std::vector<S> statuses;  // one track each
    // Expected are the kind, the progress, the tooltip and the warning flag. Progress is the
    // downloaded share of the list, not an average of the running tracks: one downloaded of four
    // gives 0.25, and a track running at 0.9 beside a failed one still gives 0.
    PlaylistDownloadButtonView expected;
  } cases[] = {
      {"empty list", {}, {K::download, 0, "Download playlist", false}},
      {"all downloaded", {S::downloaded(), S::downloaded()}, {K::downloaded, 1, "Downloaded", false}},
      {"one of four downloaded, one queued", {S::downloaded(), S::queued(), S::none(), S::none()},
       {K::progress, 0.25, "Downloading…", false}},
      {"running beats a failure", {noConnection, S::downloading(0.9)}, {K::progress, 0, "Downloading…", false}},
      {"first actionable failure", {lost, noConnection, storageFull},
       {K::download, 0, "No connection. The download is retried when the network is back.", true}},
      {"a failure nobody can act on", {lost, S::none()}, {K::download, 0, "Download playlist", false}},
      {"some downloaded, none running", {S::downloaded(), S::none()}, {K::download, 0, "Download playlist", false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadsSnapshot snapshot;
    std::vector<player::PlayerTrack> tracks;
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      tracks.push_back(track("t" + std::to_string(i), "T", "P"));
      // A track with no status stays out of the map, where statusOf answers none for it. The
      // entries stay empty too, so these cases hold only if the button works from the statuses.
      if (c.statuses[i].kind != S::Kind::none) snapshot.statuses[tracks.back().id] = c.statuses[i];
    }
    EXPECT_EQ(presentPlaylistDownloadButton(tracks, snapshot, en()), c.expected);
  }
}

// --- TrackDownloadButton ------------------------------------------------------------------------

TEST(TrackDownloadButton, EachStatusHasItsLookTooltipAndTap) {
  using K = TrackDownloadButtonView::Kind;
  using T = TrackDownloadTap;
  // The English view is compared whole. For Vietnamese only the tooltip is listed, as the look and
  // the tap don't depend on the language. A progress of 1.7 must come out as 1, and a failure
  // offers a retry even when its flag is false.
  const struct {
    S status;
    TrackDownloadButtonView en;
    const char* vi;
  } cases[] = {
      {S::none(), {K::download, 0, "Download", T::download}, "Tải về"},
      {S::queued(), {K::progress, 0, "Downloading…", T::cancel}, "Đang tải…"},
      {S::downloading(0.4), {K::progress, 0.4, "Downloading…", T::cancel}, "Đang tải…"},
      {S::downloading(1.7), {K::progress, 1, "Downloading…", T::cancel}, "Đang tải…"},
      {S::downloaded(), {K::downloaded, 1, "Downloaded", T::offerDelete}, "Đã tải"},
      {S::failed(DownloadFailureKind::other, false), {K::retry, 0, "Retry download", T::retry}, "Tải lại"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.en.tooltip);
    EXPECT_EQ(presentTrackDownloadButton(c.status, en()), c.en);
    EXPECT_EQ(presentTrackDownloadButton(c.status, vi()).tooltip, c.vi);
  }
}

// The text depends on the kind alone. The noConnection sentence is also the one the playlist
// button is expected to show as its tooltip.
TEST(DownloadFailureText, EachKindHasItsTextInBothLanguages) {
  const struct {
    DownloadFailureKind kind;
    const char* en;
    const char* vi;
  } cases[] = {
      {DownloadFailureKind::storageFull, "Storage is full. Delete downloads or raise the storage limit.",
       "Bộ nhớ đã đầy. Hãy xoá bớt bản tải hoặc tăng giới hạn lưu trữ."},
      {DownloadFailureKind::noConnection, "No connection. The download is retried when the network is back.",
       "Không có kết nối mạng. Bản tải sẽ được thử lại khi có mạng trở lại."},
      {DownloadFailureKind::other, "This track could not be downloaded.", "Không tải được bài này."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(downloadFailureText(c.kind, en()), c.en);
    EXPECT_EQ(downloadFailureText(c.kind, vi()), c.vi);
  }
}

// --- DownloadsScreen ----------------------------------------------------------------------------

TEST(DownloadGroups, ByChannelIdElsePlaylistNameInFirstDownloadOrder) {
  // Tracks a and c share the id ch-1 and form one group although their playlist names differ.
  // Tracks b and d have no channel id and meet by the name Loose. Groups stand in the order of
  // their first track, so c joins group 0 although b was added before it.
  DownloadsSnapshot s;
  add(s, track("a", "A", "Morning", "ch-1"), S::downloaded());
  add(s, track("b", "B", "Loose", ""), S::downloaded());
  add(s, track("c", "C", "Morning (renamed)", "ch-1"), S::queued());
  add(s, track("d", "D", "Loose", ""), S::failed(DownloadFailureKind::other, false));
  // A playlist named like a channel id is not that channel.
  add(s, track("e", "E", "ch-1", ""), S::downloaded());
  const auto groups = groupDownloads(s.entries);
  // An assertion that stops the test, since the lines below index the groups.
  ASSERT_EQ(groups.size(), 3u);
  // The group keeps the name its first track brought; the later "Morning (renamed)" of track c
  // doesn't replace it.
  EXPECT_EQ(groups[0].playlistName, "Morning");
  EXPECT_THAT(groupTrackIds(groups[0]), ElementsAre("a", "c"));
  EXPECT_THAT(groupTrackIds(groups[1]), ElementsAre("b", "d"));
  EXPECT_THAT(groupTrackIds(groups[2]), ElementsAre("e"));

  // "Play" plays the downloaded tracks only, in download order.
  const auto context = groupPlaybackContext(groups[0]);
  EXPECT_EQ(context.channelId, "ch-1");
  EXPECT_EQ(context.channelName, "Morning");
  ASSERT_EQ(context.tracks.size(), 1u);
  EXPECT_EQ(context.tracks[0].id, "a");
  EXPECT_FALSE(context.isStationContext);
  EXPECT_TRUE(context.description.empty());
  // A group found by its playlist name has no channel, and the name must not leak into the id.
  EXPECT_EQ(groupPlaybackContext(groups[1]).channelId, "");
}

TEST(DownloadsScreen, UsedOfLimitGroupsAndRows) {
  const auto view = presentDownloadsScreen(testing::mixedDownloads(), en());
  EXPECT_EQ(view.usedText, "734.0 MB of 2.1 GB used");
  EXPECT_EQ(presentDownloadsScreen(testing::mixedDownloads(), vi()).usedText, "Đã dùng 734.0 MB trên 2.1 GB");
  EXPECT_FALSE(view.empty);
  ASSERT_EQ(view.groups.size(), 2u);
  EXPECT_EQ(view.groups[0].title, "Morning Café");
  EXPECT_TRUE(view.groups[0].canPlay);
  // The second row is the running track. It shows a bar in place of a status text, so the text is
  // expected empty.
  const auto& running = view.groups[0].rows[1];
  EXPECT_TRUE(running.showProgress);
  EXPECT_DOUBLE_EQ(running.progress, 0.45);
  EXPECT_EQ(running.statusText, "");
  // A failed row is the reverse: no bar, the failure's text, and the same retry tap the track
  // button has.
  const auto& failed = view.groups[1].rows[0];
  EXPECT_FALSE(failed.showProgress);
  EXPECT_EQ(failed.statusText, "Storage is full. Delete downloads or raise the storage limit.");
  EXPECT_EQ(failed.button.tap, TrackDownloadTap::retry);

  DownloadsSnapshot none;
  // Sizes are shown in decimal units: 536,870,912 bytes divided by 1,000,000 is 536.87, which
  // reads as 536.9 MB. Zero bytes reads as "0 B".
  none.limitBytes = 536'870'912;
  const auto empty = presentDownloadsScreen(none, en());
  EXPECT_TRUE(empty.empty);
  EXPECT_TRUE(empty.groups.empty());
  EXPECT_EQ(empty.usedText, "0 B of 536.9 MB used");

  // A group of only queued or failed tracks cannot be played; a nameless
  // one has a title of its own.
  DownloadsSnapshot pending;
  // With neither a channel id nor a playlist name the track still lands in a group, so it stays
  // visible on the screen.
  add(pending, track("q", "Q", "", ""), S::queued());
  const auto pendingView = presentDownloadsScreen(pending, en());
  EXPECT_FALSE(pendingView.groups[0].canPlay);
  EXPECT_EQ(pendingView.groups[0].title, "Other downloads");
}

// --- Storage cards ------------------------------------------------------------------------------

TEST(StorageCard, ChoicesAndTextsFollowTheState) {
  const auto labels = storageCapacityLabelsOf(en());
  // In the state the first value is the chosen capacity, the second the busy flag and the fourth
  // the number of bytes over the limit.
  const auto idle = presentStorageCard({CacheCapacity::gib5, false, false, 0, false}, labels);
  EXPECT_EQ(idle.title, "Storage limit");
  ASSERT_EQ(idle.choices.size(), 5u);
  std::vector<std::string> names;
  for (const auto& c : idle.choices) {
    names.push_back(c.label);
    EXPECT_TRUE(c.enabled);
    // Exactly one choice may be selected, the one whose label matches the state's capacity.
    EXPECT_EQ(c.selected, c.label == "5 GiB");
  }
  EXPECT_THAT(names, ElementsAre("512 MiB", "1 GiB", "2 GiB", "5 GiB", "10 GiB"));
  // Joining the four texts checks them together: one that isn't empty makes the sum differ from
  // "".
  EXPECT_EQ(idle.busyText + idle.overLimitText + idle.storageFullText + idle.failureText, "");

  const auto busy = presentStorageCard({CacheCapacity::mib512, true, false, 0, false}, labels);
  // Busy disables the selected choice as well as the others.
  for (const auto& c : busy.choices) EXPECT_FALSE(c.enabled) << c.label;
  EXPECT_EQ(busy.busyText, "Applying the new limit…");

  // The over-limit, storage-full and failure texts don't exclude each other, so one state can show
  // all three. 120,000,000 bytes reads as 120.0 MB.
  const auto over = presentStorageCard({CacheCapacity::mib512, false, true, 120'000'000, true}, labels);
  EXPECT_EQ(over.overLimitText,
            "Downloads and the playing track hold 120.0 MB over this limit. Delete downloads or raise the limit.");
  EXPECT_EQ(over.storageFullText,
            "Storage is full. Nothing new is saved until you delete downloads or raise the limit.");
  EXPECT_EQ(over.failureText, "Could not apply the new limit.");
  const auto overVi = presentStorageCard({CacheCapacity::mib512, false, true, 120'000'000, true},
                                         storageCapacityLabelsOf(vi()));
  EXPECT_EQ(overVi.overLimitText,
            "Bản tải và bài đang phát đang vượt giới hạn 120.0 MB. Hãy xoá bớt bản tải hoặc tăng giới hạn.");
  EXPECT_EQ(overVi.title, "Giới hạn lưu trữ");

  // The capacity-only card: no over-limit or storage-full text.
  const auto setting = presentStorageCapacitySetting({CacheCapacity::mib512, false, true, 120'000'000, true}, labels);
  EXPECT_EQ(setting.overLimitText + setting.storageFullText, "");
  EXPECT_EQ(setting.failureText, "Could not apply the new limit.");
}

TEST(StorageCard, ATapAsksForThatChoiceExceptWhileBusy) {
  const StorageCardState idle{CacheCapacity::gib2, false, false, 0, false};
  // An index counts along the capacities from the smallest, so 0 is 512 MiB and 4 is 10 GiB. 5 is
  // the first index past the end.
  EXPECT_EQ(storageChoiceAt(idle, 0), CacheCapacity::mib512);
  EXPECT_EQ(storageChoiceAt(idle, 4), CacheCapacity::gib10);
  EXPECT_EQ(storageChoiceAt(idle, 5), std::nullopt);
  EXPECT_EQ(storageChoiceAt(idle, -1), std::nullopt);
  // Index 1 is a valid choice; the busy flag alone turns it down.
  EXPECT_EQ(storageChoiceAt({CacheCapacity::gib2, true, false, 0, false}, 1), std::nullopt);
}

}  // namespace
}  // namespace yosk::downloads
