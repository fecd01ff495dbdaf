// Each download widget offscreen over fakes: its taps reach the downloads
// or the storage limit, and it follows their state.
#include <gmock/gmock.h>

#include "features/downloads/presentation/testing/downloads_ui_fixture.h"

namespace yosk::downloads {
namespace {

using settings::CacheCapacity;
using testing::DownloadsUiFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using S = DownloadStatus;

class DownloadsUi : public DownloadsUiFixture {
 protected:
  // The localizations object is shared between tests, and the storage card test leaves it in
  // Vietnamese. Setting English before each test keeps the expected texts independent of the order
  // the tests run in.
  void SetUp() override { widgets::qmlLocalizations().setLocale({"en"}); }
};

TEST_F(DownloadsUi, StorageCardTapsAChoiceAndIsInertWhileALimitIsApplied) {
  ASSERT_TRUE(show(R"(StorageCard { width: 600; downloads: win.downloads })", {640, 360}));
  EXPECT_EQ(text("storageTitle"), "Storage limit");
  // Choice 2 is the third capacity, 2 GiB, which the fixture's storage starts with.
  EXPECT_TRUE(item("storageChoice2")->property("highlighted").toBool());
  click(item("storageChoice1"));
  EXPECT_THAT(storage.requested, ElementsAre(CacheCapacity::gib1));

  // The new state reaches a card that is already shown, so this also checks that the card follows
  // its source.
  storage.set({CacheCapacity::gib1, true, false, 0, false});
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(item(QString("storageChoice%1").arg(i))->isEnabled()) << i;
  EXPECT_TRUE(item("storageBusyText")->isVisible());
  EXPECT_EQ(text("storageBusyText"), QString::fromUtf8("Applying the new limit…"));
  click(item("storageChoice4"));
  // The record isn't cleared after the first tap, so a single gib1 means that the tap on choice 4
  // added nothing.
  EXPECT_THAT(storage.requested, ElementsAre(CacheCapacity::gib1)) << "nothing while busy";

  // Over the limit, full and failed: each text shows; the busy one goes.
  storage.set({CacheCapacity::mib512, false, true, 1'500'000, true});
  EXPECT_FALSE(item("storageBusyText")->isVisible());
  EXPECT_TRUE(item("storageOverLimitText")->isVisible());
  // 1,500,000 bytes reads as 1.5 MB in decimal units.
  EXPECT_TRUE(text("storageOverLimitText").contains("1.5 MB"));
  EXPECT_TRUE(item("storageFullText")->isVisible());
  EXPECT_EQ(text("storageFailureText"), "Could not apply the new limit.");
  EXPECT_TRUE(item("storageChoice0")->property("highlighted").toBool());

  // No new storage state is set here: the language change alone must rebuild the texts.
  widgets::qmlLocalizations().setLocale({"vi"});
  EXPECT_EQ(text("storageTitle"), QString::fromUtf8("Giới hạn lưu trữ"));
}

TEST_F(DownloadsUi, StorageCapacitySettingCardShowsOnlyTheLimit) {
  // Set before the card exists, so the card has to take it from the source's current state and not
  // from a change.
  storage.set({CacheCapacity::gib10, false, true, 1'500'000, true});
  ASSERT_TRUE(show(R"(StorageCapacitySettingCard { width: 600; downloads: win.downloads })", {640, 300}));
  // The two texts must be absent from the item tree, not just hidden, even though the state is
  // both over the limit and full.
  EXPECT_EQ(findItem(window_->contentItem(), "storageOverLimitText"), nullptr);
  EXPECT_EQ(findItem(window_->contentItem(), "storageFullText"), nullptr);
  EXPECT_TRUE(item("storageFailureText")->isVisible());
  click(item("storageChoice0"));
  EXPECT_THAT(storage.requested, ElementsAre(CacheCapacity::mib512));
}

TEST_F(DownloadsUi, DownloadsScreenPlaysAndDeletesGroupsAndActsOnTracks) {
  ASSERT_TRUE(show(R"(DownloadsScreen { anchors.fill: parent; downloads: win.downloads
                                         backAction: () => win.backs += 1 })"));
  EXPECT_EQ(text("downloadsUsedText"), "734.0 MB of 2.1 GB used");
  EXPECT_FALSE(item("downloadsEmpty")->isVisible());
  EXPECT_EQ(itemIn("downloadGroup0", "downloadGroupTitle")->property("text").toString(),
            QString::fromUtf8("Morning Café"));
  click(itemIn("downloadGroup0", "downloadGroupPlay"));
  click(itemIn("downloadGroup1", "downloadGroupDelete"));
  // Play passes the channel id and only the downloaded t1, leaving out the running t2. Delete
  // passes every track of its group, whatever the status. takeCalls also empties the record, so
  // each check sees only the taps since the one before.
  EXPECT_THAT(actions.takeCalls(), ElementsAre("playGroup ch-cafe t1", "deleteGroup t3,t4"));

  // The running track shows its bar; a tap cancels it; the failed one retries.
  EXPECT_TRUE(itemIn("downloadRow_t2", "downloadRowProgress")->isVisible());
  EXPECT_FALSE(itemIn("downloadRow_t1", "downloadRowProgress")->isVisible());
  click(itemIn("downloadRow_t2", "downloadRowButton"));
  click(itemIn("downloadRow_t3", "downloadRowButton"));
  EXPECT_THAT(actions.takeCalls(), ElementsAre("cancel t2", "retry t3"));

  // A downloaded track offers "Delete download".
  click(itemIn("downloadRow_t1", "downloadRowButton"));
  // The tap on a downloaded track only opens the offer; nothing is deleted until the item in it is
  // tapped.
  EXPECT_THAT(actions.takeCalls(), IsEmpty());
  // The item may not be there right after the tap, so it is looked up anew on each try and null
  // counts as not yet.
  ASSERT_TRUE(widgets::testing::waitUntil([&] {
    auto* i = findItem(window_->contentItem(), "deleteDownloadItem");
    return i && i->isVisible();
  }));
  click(findItem(window_->contentItem(), "deleteDownloadItem"));
  EXPECT_THAT(actions.takeCalls(), ElementsAre("deleteDownload t1"));

  click(item("downloadsBackButton"));
  EXPECT_EQ(window_->property("backs").toInt(), 1);

  // A failing action is a warning, not an uncaught error.
  actions.fail = true;
  click(itemIn("downloadGroup0", "downloadGroupPlay"));
  EXPECT_THAT(sink->takeSummaries(), ElementsAre("W downloads download action failed"));

  // An empty snapshot takes away the groups while the screen is shown, and the empty message must
  // take their place.
  downloads.set({});
  EXPECT_TRUE(item("downloadsEmpty")->isVisible());
  EXPECT_EQ(itemIn("downloadsEmpty", "mutedMessageText")->property("text").toString(), "No downloads yet.");
}

TEST_F(DownloadsUi, AnEmbeddedDownloadsScreenHasNoHeader) {
  ASSERT_TRUE(show(R"(DownloadsScreen { anchors.fill: parent; downloads: win.downloads; embedded: true
                                         backAction: () => win.backs += 1 })"));
  // The header still exists and is only hidden, so looking it up by name works.
  EXPECT_FALSE(item("downloadsHeader")->isVisible());
  EXPECT_TRUE(item("downloadsUsedText")->isVisible());
}

TEST_F(DownloadsUi, PlaylistDownloadButtonFollowsItsTracks) {
  ASSERT_TRUE(show(R"(PlaylistDownloadButton { objectName: "subject"; downloads: win.downloads
                        tracks: [{id: "n1", title: "One", playlistName: "New", channelId: "ch-new"},
                                 {id: "n2", title: "Two", playlistName: "New", channelId: "ch-new"}] })",
                   {200, 80}));
  auto* button = item("playlistDownloadButton");
  EXPECT_TRUE(button->isVisible());
  // Neither track is known to the downloads yet, so the button is offered and a tap passes both,
  // in list order.
  click(button);
  EXPECT_THAT(actions.takeCalls(), ElementsAre("downloadAll n1,n2"));

  // A source delivers whole snapshots, so the test edits a copy and sets it again, keeping the
  // fixture's own entries.
  auto snapshot = downloads.current();
  testing::add(snapshot, testing::track("n1", "One", "New", "ch-new"), S::downloaded());
  testing::add(snapshot, testing::track("n2", "Two", "New", "ch-new"), S::queued());
  downloads.set(snapshot);
  EXPECT_FALSE(button->isVisible());
  EXPECT_TRUE(item("playlistDownloadProgress")->isVisible());
  // One of two tracks is downloaded, which gives 0.5. The queued one adds nothing to the share but
  // is enough to show progress instead of the button.
  EXPECT_DOUBLE_EQ(item("playlistDownloadProgress")->property("progress").toDouble(), 0.5);

  // Only the status map changes; the entry of n2 still says queued. The badge therefore shows that
  // the button reads the map.
  snapshot.statuses["n2"] = S::downloaded();
  downloads.set(snapshot);
  EXPECT_TRUE(item("playlistDownloadedBadge")->isVisible());
  EXPECT_EQ(item("subject")->property("view").toMap().value("tooltip").toString(), "Downloaded");

  snapshot.statuses["n2"] = S::failed(DownloadFailureKind::noConnection, true);
  downloads.set(snapshot);
  // The pointer taken at the start is still used here, so the button has to be hidden and shown
  // again, not destroyed and rebuilt.
  EXPECT_TRUE(button->isVisible());
  const auto view = item("subject")->property("view").toMap();
  EXPECT_TRUE(view.value("warning").toBool());
  EXPECT_EQ(view.value("tooltip").toString(), "No connection. The download is retried when the network is back.");
}

TEST_F(DownloadsUi, TrackDownloadButtonDownloadsANewTrack) {
  // The parentheses make QML read the braces as an object literal and not as a block of code.
  ASSERT_TRUE(show(R"(TrackDownloadButton { objectName: "subject"; downloads: win.downloads
                        track: ({id: "n1", title: "One", playlistName: "New", channelId: "ch-new"}) })",
                   {120, 80}));
  EXPECT_EQ(item("subject")->property("kind").toString(), "download");
  click(item("subject"));
  EXPECT_THAT(actions.takeCalls(), ElementsAre("download n1"));
}

TEST_F(DownloadsUi, DownloadsCategoryRowShowsItsCountAndRunsItsAction) {
  ASSERT_TRUE(show(R"(Column {
                        width: 400
                        DownloadsCategoryRow { objectName: "counted"; width: 400; label: "Downloads"; count: 4
                                               tapAction: () => win.backs += 1 }
                        DownloadsCategoryRow { objectName: "uncounted"; width: 400; label: "Downloads"
                                               tapAction: () => win.backs += 1 }
                      })",
                   {420, 140}));
  EXPECT_TRUE(itemIn("counted", "categoryCount")->isVisible());
  EXPECT_EQ(itemIn("counted", "categoryCount")->property("text").toString(), "4");
  // A row given no count hides the number instead of showing a default.
  EXPECT_FALSE(itemIn("uncounted", "categoryCount")->isVisible());
  click(item("counted"));
  // Both rows raise the same counter, so 1 means that the single tap ran one action once.
  EXPECT_EQ(window_->property("backs").toInt(), 1);
}

}  // namespace
}  // namespace yosk::downloads
