/*
 * Drives the panel against a scripted port on a hand-run event loop, so a test decides when each
 * answer arrives and can look at the busy state before it does. The fixture's panel belongs to
 * player "d1" and starts with its own output "s1", a free "s2" and an "s3" owned by "d2". Results
 * are read from the panel's getters, the port's list of calls and the count of save callbacks.
 */
#include "features/playback_host/presentation/console/output_picker_panel.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "features/playback_host/application/host_presentation_failure.h"
#include "features/playback_host/presentation/port/testing/scripted_host_presentation_port.h"

namespace yosk::playback_host {
namespace {

using testing::ScriptedHostPresentationPort;

// Leaving out the owner makes a free output; giving an owner without a name makes one that is in
// use by an unnamed player.
HostAudioEndpoint endpoint(std::string id, std::string label, std::optional<std::string> owner = std::nullopt,
                           std::optional<std::string> ownerName = std::nullopt) {
  HostAudioEndpoint e;
  e.selectionId = std::move(id);
  e.label = std::move(label);
  e.ownerDeviceId = std::move(owner);
  e.ownerDeviceName = std::move(ownerName);
  return e;
}

std::exception_ptr outputGone() {
  return std::make_exception_ptr(HostPresentationFailure(HostPresentationFailureKind::outputUnavailable));
}

// The panel is declared last because its callbacks and constructor use the members above it, and
// so it is also destroyed first. The constructor body runs after these initialisers, so the
// endpoints are set on a finished panel.
class OutputPickerPanelTest : public ::testing::Test {
 protected:
  OutputPickerPanelTest() {
    panel->setEndpoints({endpoint("s1", "Speakers", "d1", "Bar"), endpoint("s2", "HDMI"),
                         endpoint("s3", "Headphones", "d2", "Terrace")});
  }

  async::ManualEventLoop loop;
  std::shared_ptr<ScriptedHostPresentationPort> port = std::make_shared<ScriptedHostPresentationPort>();
  int saves = 0;
  int changes = 0;
  std::unique_ptr<OutputPickerPanel> panel = std::make_unique<OutputPickerPanel>(
      port, "d1", true, [this] { ++saves; }, [this] { ++changes; });
};

TEST_F(OutputPickerPanelTest, TestsTheChosenOutputThenMovesThePlayerToIt) {
  EXPECT_FALSE(panel->canSave());
  EXPECT_FALSE(panel->canTest());
  panel->select("s2");
  EXPECT_TRUE(panel->canTest());
  EXPECT_TRUE(panel->canSave());

  // Holding the answer back keeps the test running until release(), so the checks in between see
  // the busy state.
  port->holding = {"playListenTest"};
  panel->runTest();
  EXPECT_TRUE(panel->testing());
  EXPECT_FALSE(panel->canSave());
  EXPECT_FALSE(panel->canChoose());
  panel->runTest();  // one test at a time
  loop.runUntilIdle();
  port->release("playListenTest");
  loop.runUntilIdle();
  EXPECT_FALSE(panel->testing());
  EXPECT_TRUE(panel->tested());
  panel->acknowledge(true);
  EXPECT_TRUE(panel->acknowledged());

  panel->save();
  EXPECT_TRUE(panel->saving());
  loop.runUntilIdle();
  // The exact list also proves that the second runTest() was ignored: it holds one "playListenTest
  // s2", not two.
  EXPECT_EQ(port->calls, (std::vector<std::string>{"playListenTest s2", "rebindOutput d1 s2"}));
  EXPECT_EQ(saves, 1);
  EXPECT_FALSE(panel->hasError());
}

TEST_F(OutputPickerPanelTest, SavesWithoutTestOrTick) {
  panel->select("s1");  // its own output counts as available
  panel->save();
  loop.runUntilIdle();
  EXPECT_EQ(port->calls, std::vector<std::string>{"rebindOutput d1 s1"});
  EXPECT_EQ(saves, 1);
}

// Both passes use the same panel, so the select() at the start of the second one begins from the
// state the first left behind.
TEST_F(OutputPickerPanelTest, FailuresKeepTheSelectionAndShowTheNotSavedError) {
  for (const char* operation : {"playListenTest", "rebindOutput"}) {
    SCOPED_TRACE(operation);
    port->calls.clear();
    // Replaces the whole script, so that only the operation of this pass fails.
    port->failures = {{operation, outputGone()}};
    panel->select("s2");
    if (std::string(operation) == "playListenTest") {
      panel->runTest();
    } else {
      panel->save();
    }
    loop.runUntilIdle();
    EXPECT_TRUE(panel->hasError());
    EXPECT_FALSE(panel->testing());
    EXPECT_FALSE(panel->saving());
    EXPECT_FALSE(panel->tested());
    EXPECT_EQ(panel->listedSelection(), std::optional<std::string>("s2"));
    // A failed save can be tried again at once, without choosing the output anew.
    EXPECT_TRUE(panel->canSave());
    EXPECT_EQ(saves, 0);
    panel->select("s2");  // choosing again clears the error
    EXPECT_FALSE(panel->hasError());
  }
}

TEST_F(OutputPickerPanelTest, AnotherPlayersOutputIsListedButCannotBeChosen) {
  const auto& en = i18n::lookupAppLocalizations({"en"});
  const auto entry = outputPickerEntry(en, panel->endpoints()[2], "d1");
  EXPECT_FALSE(entry.selectable);
  EXPECT_EQ(entry.text, "Headphones · In use by Terrace");
  EXPECT_EQ(entry.accessibleText, "Headphones. In use by Terrace");
  EXPECT_TRUE(outputPickerEntry(en, panel->endpoints()[0], "d1").selectable);
  // This endpoint is built here and is not in the panel's list; it covers an owner id without a
  // name.
  EXPECT_EQ(outputPickerEntry(en, endpoint("s4", "Dock", "d3"), "d1").text, "Dock · In use by ");

  // select() stores the id without checking who owns it. The refusal comes from listedSelection(),
  // on which canTest() and canSave() both depend.
  panel->select("s3");
  EXPECT_FALSE(panel->listedSelection().has_value());
  EXPECT_FALSE(panel->canTest());
  EXPECT_FALSE(panel->canSave());
}

TEST_F(OutputPickerPanelTest, ASelectionThatLeavesTheInventoryIsNoLongerListed) {
  panel->select("s2");
  panel->runTest();
  loop.runUntilIdle();
  ASSERT_TRUE(panel->tested());
  const auto before = panel->endpointsKey();
  // The labels are the same as before but the ids are new, so the key differs and "s2" matches
  // nothing, although an "HDMI" is still listed.
  panel->setEndpoints({endpoint("s5", "Speakers"), endpoint("s6", "HDMI", "d2", "Terrace")});
  EXPECT_NE(panel->endpointsKey(), before);
  EXPECT_FALSE(panel->listedSelection().has_value());
  EXPECT_EQ(panel->storedSelection(), std::optional<std::string>("s2"));
  // The stored test result is not cleared by the new list; tested() turns false because it also
  // asks for a listed selection.
  EXPECT_FALSE(panel->tested());
  EXPECT_FALSE(panel->canTest());
  EXPECT_FALSE(panel->canSave());
  panel->setFailed();
  EXPECT_EQ(panel->inventory(), OutputPickerPanel::Inventory::failed);
  EXPECT_FALSE(panel->canSave());
}

TEST_F(OutputPickerPanelTest, TheTickNeedsAFinishedTest) {
  panel->select("s2");
  // No test has finished yet, so canAcknowledge() is false and the tick is dropped.
  panel->acknowledge(true);
  EXPECT_FALSE(panel->acknowledged());
  panel->runTest();
  loop.runUntilIdle();
  panel->acknowledge(true);
  EXPECT_TRUE(panel->acknowledged());
  panel->select("s1");
  EXPECT_FALSE(panel->acknowledged());
  EXPECT_FALSE(panel->tested());
}

TEST_F(OutputPickerPanelTest, AnswersAfterThePanelHasGoneAreDropped) {
  port->holding = {"rebindOutput"};
  panel->select("s2");
  panel->save();
  // Destroying the panel while the save is pending clears the shared flag, so the late failure
  // returns before it reaches a member.
  panel.reset();
  port->releaseWith("rebindOutput", outputGone());
  loop.runUntilIdle();
  EXPECT_EQ(saves, 0);
}

// Builds its own panel, because the fixture's one starts with saving allowed.
TEST(OutputPickerPanelSaving, NotAllowedMeansNoSave) {
  async::ManualEventLoop loop;
  auto port = std::make_shared<ScriptedHostPresentationPort>();
  OutputPickerPanel panel(port, "d1", false, [] {}, [] {});
  panel.setEndpoints({endpoint("s2", "HDMI")});
  panel.select("s2");
  EXPECT_FALSE(panel.canSave());
  // The permission covers saving only; the chime can still be played.
  EXPECT_TRUE(panel.canTest());
  panel.save();
  EXPECT_TRUE(port->calls.empty());

  // Allowed again (a retry ended), then not (another began): the choice stays.
  panel.setSaveAllowed(true);
  EXPECT_TRUE(panel.canSave());
  panel.setSaveAllowed(false);
  EXPECT_FALSE(panel.canSave());
  EXPECT_EQ(panel.listedSelection(), "s2");
}

}  // namespace
}  // namespace yosk::playback_host
