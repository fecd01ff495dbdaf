// The console's view models over a scripted port, and the screens drawn
// from them offscreen.
#include <QSignalSpy>
#include <QQmlEngine>
#include <QTest>

#include "core/utils/errors.h"
#include "features/playback_host/application/host_presentation_failure.h"
#include "features/playback_host/presentation/console/host_output_models.h"
#include "features/playback_host/presentation/console/host_remove_device_model.h"
#include "features/playback_host/presentation/console/testing/host_console_ui_fixture.h"

namespace yosk::playback_host {
namespace {

using widgets::testing::waitUntil;

// The generic failure, ready to be stored in port->failures under the name of the port call that
// is to end with it.
std::exception_ptr failed() {
  return std::make_exception_ptr(HostPresentationFailure(HostPresentationFailureKind::unknown));
}

class HostOverviewUiTest : public testing::HostConsoleUiFixture {
 protected:
  // Built after the fixture's base, so context already exists. The first snapshot arrives later,
  // which is why the tests begin by waiting for a state or a row count.
  HostOverviewModel overview{context};
};

// The search text belongs to the model and is applied to every snapshot that follows, while the
// counts and the empty text still tell a filtered list from a host without players.
TEST_F(HostOverviewUiTest, TheQuerySurvivesNewSnapshotsAndANoMatchIsNotAnEmptyHost) {
  ASSERT_TRUE(waitUntil([&] { return overview.state() == "ready"; }));
  EXPECT_EQ(overview.configuredCount(), 2);
  EXPECT_EQ(overview.playingCount(), 1);
  EXPECT_EQ(overview.problemCount(), 0);
  // Padding and letter case must not matter: one of the two rows matches "garden".
  overview.setQuery("  GARDEN ");
  ASSERT_TRUE(waitUntil([&] { return overview.deviceList().count() == 1; }));

  auto next = testing::twoPlayerSnapshot();
  // The new row has "Garden" as its room, so the kept query now finds two of three rows without
  // being set again.
  next.rows.push_back(testing::consoleRow("d3", "Patio", "Main St", "Garden", "Dock"));
  port->publish(next);
  ASSERT_TRUE(waitUntil([&] { return overview.deviceList().count() == 2; }));

  overview.setQuery("nothing like it");
  ASSERT_TRUE(waitUntil([&] { return overview.deviceList().count() == 0; }));
  EXPECT_EQ(overview.deviceList().emptyText(), "No player matches this search.");
  // Three rows come back without another publish, so the filter hid rows and did not drop them.
  overview.clearSearch();
  ASSERT_TRUE(waitUntil([&] { return overview.deviceList().count() == 3; }));
}

// Players change track and state all the time: the list keeps its rows (and
// the view its delegates) and redraws only the row that changed.
TEST_F(HostOverviewUiTest, ANewSnapshotOfTheSamePlayersChangesOnlyTheirRows) {
  ASSERT_TRUE(waitUntil([&] { return overview.state() == "ready"; }));
  auto& list = overview.deviceList();
  // Both spies start after the first rows are in, so the reset that fills the list is not counted.
  QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
  QSignalSpy changes(&list, &QAbstractItemModel::dataChanged);
  auto content = [&](int row) { return list.data(list.index(row), HostDeviceListModel::ContentRole).toString(); };

  auto next = testing::twoPlayerSnapshot();
  next.rows[0].nowPlayingTitle = "So What";
  port->publish(next);
  ASSERT_TRUE(waitUntil([&] { return content(0).contains("So What"); }));
  EXPECT_EQ(resets.count(), 0);
  ASSERT_EQ(changes.count(), 1);
  // The two arguments of dataChanged are the first and last index of the range; both at row 0
  // means that exactly one row is redrawn.
  EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 0);
  EXPECT_EQ(changes[0][1].value<QModelIndex>().row(), 0);

  // The same values again redraw nothing (the next change is the second).
  port->publish(next);
  next.rows[1].volumePercent = 40;
  port->publish(next);
  auto volume = [&](int row) { return list.data(list.index(row), HostDeviceListModel::VolumeRole).toString(); };
  ASSERT_TRUE(waitUntil([&] { return volume(1).contains("40"); }));
  ASSERT_EQ(changes.count(), 2);
  EXPECT_EQ(changes[1][0].value<QModelIndex>().row(), 1);

  // The language redraws every row.
  const QString english = content(1);
  widgets::qmlLocalizations().setLocale({"vi"});
  // One signal takes the count from 2 to 3, and with no wait in between it has to be sent during
  // setLocale itself.
  EXPECT_EQ(changes.count(), 3);
  EXPECT_NE(content(1), english);
  widgets::qmlLocalizations().setLocale({"en"});

  // Another set of players is a new list.
  next.rows.pop_back();
  // With d2 gone the set of ids differs, so the rows cannot be matched one to one and the model
  // resets instead of reporting changes.
  port->publish(next);
  ASSERT_TRUE(waitUntil([&] { return list.count() == 1; }));
  EXPECT_EQ(resets.count(), 1);
}

TEST_F(HostOverviewUiTest, SurfacesGiveTheSetUpActionOrTheirNoticeAndTheirWays) {
  // A default snapshot has no rows, so the empty text below is the one for a host without players
  // and not the one for a search.
  auto unconfigured = HostPresentationSnapshot{};
  unconfigured.surface = HostSurfaceUnconfigured{};
  port->publish(unconfigured);
  ASSERT_TRUE(waitUntil([&] { return overview.setUpAction(); }));
  EXPECT_FALSE(overview.addPlayerEnabled());
  EXPECT_EQ(overview.customerLine(), "Customer not verified");
  EXPECT_EQ(overview.deviceList().emptyText(), "No players are configured on this computer.");
  overview.setUp();

  auto routing = testing::twoPlayerSnapshot();
  // The rows stay and only the surface changes, so the notice must come from the surface and not
  // from the state of a player.
  routing.surface = HostSurfaceRecoveryRequired{HostRecoveryReason::routing};
  port->publish(routing);
  ASSERT_TRUE(waitUntil([&] { return !overview.noticeText().isEmpty(); }));
  EXPECT_EQ(overview.noticeText(), "A setup did not finish. Continue it instead of adding a new player.");
  EXPECT_EQ(overview.noticeAction(), "Recover registration");
  // The notice's action leads to the same address as setUp(), while addPlayer() adds a purpose to
  // it. The three visits are compared in order, the first being the setUp() call above.
  overview.noticeActivated();
  overview.addPlayer();
  ASSERT_TRUE(waitUntil([&] { return navigator.visits.size() == 3; }));
  EXPECT_EQ(navigator.visits,
            (std::vector<std::string>{"go /host/setup", "go /host/setup", "go /host/setup?purpose=add"}));
}

TEST_F(HostOverviewUiTest, RowActionsGoThroughThePortAndAFailureShowsTheSnackBar) {
  ASSERT_TRUE(waitUntil([&] { return overview.deviceList().count() == 2; }));
  auto& list = overview.deviceList();
  QSignalSpy failures(&list, &HostDeviceListModel::actionFailed);
  list.transport("d1");  // playing: pause
  // Opening a player first selects it through the port and navigates when that succeeds; the
  // failing case below shows the order.
  list.open("d2");
  ASSERT_TRUE(waitUntil([&] { return navigator.visits.size() == 1; }));
  EXPECT_EQ(navigator.visits[0], "go /host/devices/d2/channels");

  // Only the selection fails. Opening d1 therefore adds no visit, while the output and remove
  // pages are pushed without asking the port. One failure is expected from the three actions.
  port->failures = {{"selectDeviceView", failed()}};
  list.open("d1");
  list.changeOutput("d1");
  list.removePlayer("d2");
  ASSERT_TRUE(waitUntil([&] { return failures.count() == 1; }));
  EXPECT_EQ(failures.at(0).at(0).toString(),
            "The action could not be completed. Check the player status and try again.");
  // The failed selection of d1 is listed too, because the port records a call before its outcome
  // is known.
  EXPECT_EQ(port->calls, (std::vector<std::string>{"togglePlayback d1", "selectDeviceView d2", "selectDeviceView d1"}));
  EXPECT_EQ(navigator.visits, (std::vector<std::string>{"go /host/devices/d2/channels", "push /host/devices/d1/output",
                                                        "push /host/devices/d2/remove"}));

  // A returned output resumes by looking for the output again; a lost one cannot play.
  auto next = testing::twoPlayerSnapshot();
  // Neither row is ready or playing now, which makes the problem count 2 and gives the wait a sure
  // sign that the snapshot has arrived.
  next.rows[0] = testing::rowIn(HostDeviceStatus::outputReturned, next.rows[0]);
  next.rows[0].playing = false;
  next.rows[1].output = HostDeviceOutput::missing;
  port->publish(next);
  ASSERT_TRUE(waitUntil([&] { return overview.problemCount() == 2; }));
  port->calls.clear();
  list.transport("d1");
  // hostDeviceCanTogglePlayback is false for a missing output, so this press reaches no port call.
  // The explicit retry on the next line does, which makes two calls from three actions.
  list.transport("d2");
  list.retryOutput("d2");
  ASSERT_TRUE(waitUntil([&] { return port->calls.size() == 2; }));
  EXPECT_EQ(port->calls, (std::vector<std::string>{"retryBoundOutput d1", "retryBoundOutput d2"}));
}

TEST_F(HostOverviewUiTest, ExitAsksOnlyWhilePlayersPlayAndEnterKeepsTheAppOpen) {
  ASSERT_TRUE(waitUntil([&] { return overview.state() == "ready"; }));
  ASSERT_TRUE(show("HostOverviewScreen { anchors.fill: parent; overview: win.model }", &overview));
  click("frameExit");
  ASSERT_TRUE(waitUntil([&] { return overview.frameModel().exitQuestionOpen(); }));
  // The question counts and names only players that are playing: d1 is, d2 is idle.
  EXPECT_EQ(overview.frameModel().exitTitle(), "Exit and stop 1 player?");
  EXPECT_EQ(overview.frameModel().exitPlayers(), QStringList{"• Bar — Lounge"});
  ASSERT_TRUE(waitUntil([&] { return shown("exitKeepOpen"); }));
  // Key events and the active focus item need an active window, so the test waits for that before
  // looking at the focus.
  window_->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  // Return presses whichever button has the focus. Waiting for the keep-open button proves that
  // the default answer leaves the music running.
  ASSERT_TRUE(waitUntil([&] { return window_->activeFocusItem() == item("exitKeepOpen"); }))
      << (window_->activeFocusItem() ? window_->activeFocusItem()->objectName().toStdString() : "none");
  QTest::keyClick(window_.get(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !overview.frameModel().exitQuestionOpen(); }));
  auto* dialog = window_->findChild<QObject*>("exitDialog");
  ASSERT_NE(dialog, nullptr);
  // The model's flag and the dialog are waited for separately: the dialog may still be closing
  // when the flag falls, and it would cover the button clicked next.
  ASSERT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));
  EXPECT_TRUE(port->calls.empty());

  click("frameExit");
  ASSERT_TRUE(waitUntil([&] { return overview.frameModel().exitQuestionOpen(); }));
  // A popup reports opened once its enter transition is over; a click sent earlier could miss the
  // moving button.
  ASSERT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
  click("exitConfirm");
  ASSERT_TRUE(waitUntil([&] { return port->calls.size() == 1; }));
  EXPECT_EQ(port->calls[0], "requestExit");

  auto quiet = testing::twoPlayerSnapshot();
  // With nobody playing there is nothing to ask about, so exitApp() goes straight to the port.
  quiet.rows[0].playing = false;
  port->publish(quiet);
  // The model has to hold the quiet snapshot before exitApp() is called, otherwise it would still
  // see one player playing and open the question.
  settle();
  port->calls.clear();
  overview.frameModel().exitApp();
  ASSERT_TRUE(waitUntil([&] { return port->calls.size() == 1; }));
  EXPECT_FALSE(overview.frameModel().exitQuestionOpen());
}

TEST_F(HostOverviewUiTest, ANarrowWindowHasTheExitIconAndStackedRows) {
  ASSERT_TRUE(waitUntil([&] { return overview.state() == "ready"; }));
  ASSERT_TRUE(show("HostOverviewScreen { anchors.fill: parent; overview: win.model }", &overview, {599, 700}));
  // Once a stacked row is visible the layout has settled, so the three checks below can read the
  // items at once.
  ASSERT_TRUE(waitUntil([&] { return shown("stackedRow"); }));
  EXPECT_TRUE(shown("frameExitIcon"));
  EXPECT_FALSE(shown("frameExit"));
  EXPECT_FALSE(shown("desktopRow"));
}

// A row's tooltips open below their button: above it they would cover the row above.
TEST_F(HostOverviewUiTest, RowToolTipsOpenBelowTheirButtons) {
  ASSERT_TRUE(waitUntil([&] { return overview.state() == "ready"; }));
  ASSERT_TRUE(show("HostOverviewScreen { anchors.fill: parent; overview: win.model }", &overview, {1280, 800}));
  ASSERT_TRUE(waitUntil([&] { return shown("desktopRow"); }));
  for (const char* name : {"moreOptions", "transport"}) {
    SCOPED_TRACE(name);
    QQuickItem* button = nullptr;
    // Walks the visual tree depth first and overwrites the match each time, so the last visible
    // item of that name wins. Hidden items are passed over, and std::function lets the lambda call
    // itself.
    std::function<void(QQuickItem*)> lastOf = [&](QQuickItem* at) {
      for (auto* child : at->childItems()) {
        if (child->objectName() == name && child->isVisible()) button = child;
        lastOf(child);
      }
    };
    lastOf(window_->contentItem());  // the second row's
    ASSERT_NE(button, nullptr);
    // Hovering is the desktop's; here the button's own tooltip is opened as a hover would.
    QObject* tip = nullptr;
    // Climbs from the button until an object owns a tooltip directly. Searching direct children
    // only keeps a step from reaching down into the tooltip of some other button.
    for (auto* at = static_cast<QObject*>(button); at && !tip; at = at->parent()) {
      tip = at->findChild<QObject*>("consoleToolTip", Qt::FindDirectChildrenOnly);
    }
    ASSERT_NE(tip, nullptr) << "no tooltip of its own";
    tip->setProperty("visible", true);
    // The position is read after the tooltip has fully opened, when its place is final.
    ASSERT_TRUE(waitUntil([&] { return tip->property("opened").toBool(); }));
    auto* tipItem = tip->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(tipItem, nullptr);
    // The tooltip and the button have different parents, so both points are turned into scene
    // coordinates before they are compared.
    const double tipTop = tipItem->mapToScene(QPointF(0, 0)).y();
    const double buttonBottom = button->mapToScene(QPointF(0, button->height())).y();
    // One pixel of slack absorbs rounding: with the button ending at 200, a tooltip starting at
    // 199 passes and one at 198 fails.
    EXPECT_GE(tipTop, buttonBottom - 1);
    tip->setProperty("visible", false);
    // Leaves the tooltip a moment to close before the next button's is opened.
    QTest::qWait(30);
  }
}

TEST_F(HostOverviewUiTest, AFailedSnapshotStreamShowsTheLoadFailureAndRetryReadsAgain) {
  ASSERT_TRUE(waitUntil([&] { return overview.state() == "ready"; }));
  // An error on the stream replaces a state that was already ready, so rows loaded earlier do not
  // hide the failure.
  port->controller.addError(std::make_exception_ptr(StateError("host gone")));
  ASSERT_TRUE(waitUntil([&] { return overview.state() == "failed"; }));
  overview.retry();
  ASSERT_TRUE(waitUntil([&] { return overview.state() == "ready"; }));
}

class HostOutputUiTest : public testing::HostConsoleUiFixture {
 protected:
  // The member screen is built before this body runs. The endpoints still come in time, because
  // they are listed for the picker, and there is no picker while d1 plays.
  HostOutputUiTest() {
    // One endpoint for each case: the speakers are bound to d1 itself, the HDMI output to d2, and
    // the dock to nobody.
    HostAudioEndpoint speakers{"s1", "Speakers (USB Audio)", "", HostEndpointPresence::present, false, true, "d1",
                               "Bar"};
    HostAudioEndpoint hdmi{"s2", "HDMI Output", "", HostEndpointPresence::present, false, false, "d2", "Terrace"};
    HostAudioEndpoint dock{"s3", "Dock", "", HostEndpointPresence::present, false, false, std::nullopt, std::nullopt};
    port->endpoints = {speakers, hdmi, dock};
  }
  // d1 is the player that plays in the starting snapshot, so each test begins with a pause still
  // required.
  HostOutputScreenModel screen{context, "d1"};
};

TEST_F(HostOutputUiTest, APlayingPlayerPausesFirstThenTestsAndMovesToTheNewOutput) {
  ASSERT_TRUE(waitUntil([&] { return screen.ready(); }));
  EXPECT_TRUE(screen.pauseRequired());
  EXPECT_EQ(screen.picker(), nullptr);
  EXPECT_EQ(screen.pauseTitle(), "Pause this player first");
  screen.pause();
  // The port only records the call. The screen follows snapshots, so the pause takes effect when
  // the test publishes d1 as idle below.
  ASSERT_TRUE(waitUntil([&] { return port->calls == std::vector<std::string>{"togglePlayback d1"}; }));

  auto paused = testing::twoPlayerSnapshot();
  paused.rows[0].playing = false;
  port->publish(paused);
  ASSERT_TRUE(waitUntil([&] { return screen.pickerModel() && screen.pickerModel()->inventory() == "loaded"; }));
  auto* picker = screen.pickerModel();
  EXPECT_EQ(picker->entries().size(), 3);
  // The second entry is the endpoint bound to d2, so its text names the player that would be
  // affected.
  EXPECT_EQ(picker->entries()[1].toMap()["text"].toString(), "HDMI Output · In use by Terrace");
  picker->select("s3");
  picker->runTest();
  ASSERT_TRUE(waitUntil([&] { return picker->tested(); }));
  picker->save();
  ASSERT_TRUE(waitUntil([&] { return !navigator.visits.empty(); }));
  // The order matters: endpoints are listed only after the pause, and the listening test on s3
  // comes before the binding moves to it.
  EXPECT_EQ(port->calls, (std::vector<std::string>{"togglePlayback d1", "listEndpoints", "playListenTest s3",
                                                   "rebindOutput d1 s3"}));
  // Leaving the page is the sign of a successful save; the failed save in a later test stays where
  // it is.
  EXPECT_EQ(navigator.visits, std::vector<std::string>{"go /host/devices/d1/channels"});
}

TEST_F(HostOutputUiTest, PlayingAgainReplacesThePickerAndAFailedListingOffersARetry) {
  auto paused = testing::twoPlayerSnapshot();
  paused.rows[0].playing = false;
  port->publish(paused);
  // Set after the publish but before the wait. The listing starts only while the wait runs the
  // event loop, so it still meets this failure.
  port->failures = {{"listEndpoints", failed()}};
  ASSERT_TRUE(waitUntil([&] { return screen.pickerModel() && screen.pickerModel()->inventory() == "failed"; }));
  port->failures.clear();
  // The same picker asks again; no new snapshot is needed to get past a failed listing.
  screen.pickerModel()->retryInventory();
  ASSERT_TRUE(waitUntil([&] { return screen.pickerModel()->inventory() == "loaded"; }));
  screen.pickerModel()->select("s3");

  // The player plays again while a choice is open. The picker goes away with the unsaved choice,
  // and the screen is back to asking for a pause.
  port->publish(testing::twoPlayerSnapshot());
  ASSERT_TRUE(waitUntil([&] { return screen.picker() == nullptr; }));
  EXPECT_TRUE(screen.pauseRequired());
}

TEST_F(HostOutputUiTest, TheScreenDrawsThePickerWithTheErrorOfAFailedSave) {
  auto paused = testing::twoPlayerSnapshot();
  paused.rows[0].playing = false;
  paused.usageMode = UsageMode::single;
  port->publish(paused);
  // Only the binding fails, so the endpoints load normally and the picker gets as far as saving.
  port->failures = {{"rebindOutput", failed()}};
  ASSERT_TRUE(waitUntil([&] { return screen.pickerModel() && screen.pickerModel()->inventory() == "loaded"; }));
  ASSERT_TRUE(show("HostOutputScreen { anchors.fill: parent; screen: win.model }", &screen));
  EXPECT_EQ(screen.explanation(),
            "Music pauses while you change it. Nothing changes until you test and save the new output.");
  EXPECT_EQ(screen.currentOutputLine(), "Output: Speakers (USB Audio)");
  ASSERT_TRUE(waitUntil([&] { return shown("saveOutput"); }));
  // Nothing has been selected yet, so there is nothing to save.
  EXPECT_FALSE(item("saveOutput")->isEnabled());
  screen.pickerModel()->select("s3");
  ASSERT_TRUE(waitUntil([&] { return item("saveOutput")->isEnabled(); }));
  click("saveOutput");
  ASSERT_TRUE(waitUntil([&] { return shown("pickerError"); }));
  EXPECT_EQ(screen.pickerModel()->errorText(),
            "The new output was not saved. The previous binding remains unchanged.");
  // A failed save must not navigate: the user stays with the error and the picker.
  EXPECT_TRUE(navigator.visits.empty());
}

class HostRemoveUiTest : public testing::HostConsoleUiFixture {};

TEST_F(HostRemoveUiTest, APlayerTheHostDoesNotKnowOffersTheList) {
  HostRemoveDeviceModel screen(context, "d9");
  // Waits for loading to end and not for a subject, as d9 is in no row and a subject would never
  // come.
  ASSERT_TRUE(waitUntil([&] { return !screen.loading(); }));
  ASSERT_TRUE(show("HostRemoveDeviceScreen { anchors.fill: parent; screen: win.model }", &screen));
  EXPECT_TRUE(shown("playerGone"));
  click("openListGone");
  ASSERT_TRUE(waitUntil([&] { return !navigator.visits.empty(); }));
  EXPECT_EQ(navigator.visits[0], "go /host");
  // The model is a local and would be destroyed before the fixture's window, leaving the drawn
  // screen bound to a dead object.
  window_.reset();
}

TEST_F(HostRemoveUiTest, SignInReviewRemoveAndCancelThroughTheScreen) {
  // Held by pointer so that the test can destroy the model before the end and still watch the port
  // afterwards.
  auto screen = std::make_unique<HostRemoveDeviceModel>(context, "d2");
  ASSERT_TRUE(waitUntil([&] { return screen->hasSubject(); }));
  EXPECT_EQ(screen->title(), "Remove Terrace");
  port->failures = {{"authenticate", std::make_exception_ptr(
                                         HostPresentationFailure(HostPresentationFailureKind::authenticationDenied))}};
  screen->signIn(" owner@example.com ", "pw");
  ASSERT_TRUE(waitUntil([&] { return !screen->failureText().isEmpty(); }));
  // A denied sign-in shows its text and stays on the same step, so the user can try again; the
  // next success clears the text.
  EXPECT_EQ(screen->step(), "authenticate");
  port->failures.clear();
  screen->signIn("owner@example.com", "pw");
  ASSERT_TRUE(waitUntil([&] { return screen->step() == "review"; }));
  EXPECT_TRUE(screen->failureText().isEmpty());

  // The port's answer decides the next step: a removal still waiting for the network gets a step
  // of its own and does not count as finished.
  port->removalAnswer = {HostDeviceRemovalState::pendingNetwork};
  screen->remove();
  ASSERT_TRUE(waitUntil([&] { return screen->step() == "pendingNetwork"; }));
  screen->cancel();
  ASSERT_TRUE(waitUntil([&] { return !navigator.visits.empty(); }));
  EXPECT_EQ(navigator.visits, std::vector<std::string>{"pop"});
  // Emptied first, so that whatever is listed afterwards can come only from destroying the model.
  port->calls.clear();
  // Destroying the model ends the setup session opened by signing in; settle() then lets that call
  // reach the port.
  screen.reset();
  settle();
  EXPECT_EQ(port->calls, std::vector<std::string>{"cancelSetupSession"});
}

}  // namespace
}  // namespace yosk::playback_host
