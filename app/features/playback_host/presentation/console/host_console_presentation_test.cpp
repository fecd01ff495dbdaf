/*
 * Pins the choices and the exact English texts of the console's presentation functions. Rows and
 * snapshots come from the testing helpers, are adjusted where a case needs it, and go straight
 * into the functions, with no window or container. The larger tests walk tables of cases, and
 * several name the current case with SCOPED_TRACE. Vietnamese is looked up once, to see that
 * status labels really change with the language.
 */
#include "features/playback_host/presentation/console/host_console_presentation.h"

#include <gtest/gtest.h>

#include "features/playback_host/presentation/console/testing/host_console_rows.h"

namespace yosk::playback_host {
namespace {

using testing::consoleRow;
using testing::rowIn;
using S = HostDeviceStatus;

// The expected strings are literal English texts, so rewording a catalogue entry means changing
// them here too.
const i18n::AppLocalizations& en() { return i18n::lookupAppLocalizations({"en"}); }

// Comparing ids as a vector checks the order and the number of rows as well as which ones matched.
std::vector<std::string> idsOf(const std::vector<HostDeviceView>& rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.deviceId);
  return ids;
}

TEST(HostOverviewSearch, MatchesTheJoinedFieldsInAnyCaseAndKeepsTheOrder) {
  auto bar = consoleRow("d1", "Bar", "Main St", "Lounge", "Speakers (USB)");
  auto terrace = consoleRow("d2", "Terrace", "Harbour", "Garden Café", "HDMI");
  auto kitchen = consoleRow("d3", "Kitchen", "Main St", "Back Room", "");
  // Removes the label itself, so this row has no output at all. It lets the "no output" case below
  // show that the placeholder isn't searched.
  kitchen.outputLabel.reset();
  const std::vector<HostDeviceView> rows = {bar, terrace, kitchen};
  // The blank query is trimmed to nothing and returns all three rows. "garden CAFÉ" needs
  // lower-casing beyond ASCII, and "lounge speakers" matches only because zone and output are
  // neighbours in the joined text.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {"d1", "d2", "d3"}},
      {"   \t ", {"d1", "d2", "d3"}},
      {"  LOUNGE ", {"d1"}},
      {"garden CAFÉ", {"d2"}},
      {"main st", {"d1", "d3"}},
      {"main st back", {"d3"}},  // branch, one space, the start of the zone
      {"usb", {"d1"}},
      {"lounge speakers", {"d1"}},  // zone and output
      {"no output", {}},
      {"zzz", {}},
  };
  for (const auto& [query, expected] : cases) {
    SCOPED_TRACE(query);
    EXPECT_EQ(idsOf(filterHostRows(rows, query)), expected);
  }
}

// The two functions read the same surface independently, so each case states both results.
TEST(HostOverviewNotices, TheSurfacePicksTheSetUpActionOrOneNotice) {
  struct Case {
    HostSurface surface;
    HostOverviewContent content;
    HostOverviewNotice notice;
  };
  // The three recovery reasons all keep the list but differ in their notice; manifest shows none.
  const std::vector<Case> cases = {
      {HostSurfaceUnconfigured{}, HostOverviewContent::setUpAction, HostOverviewNotice::none},
      {HostSurfaceRunning{}, HostOverviewContent::list, HostOverviewNotice::none},
      {HostSurfaceUpgradeResuming{}, HostOverviewContent::list, HostOverviewNotice::none},
      {HostSurfaceRecoveryRequired{HostRecoveryReason::upgrade}, HostOverviewContent::list,
       HostOverviewNotice::legacyRecovery},
      {HostSurfaceRecoveryRequired{HostRecoveryReason::routing}, HostOverviewContent::list,
       HostOverviewNotice::registrationRecovery},
      {HostSurfaceRecoveryRequired{HostRecoveryReason::manifest}, HostOverviewContent::list, HostOverviewNotice::none},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The index identifies the failing case, counted from zero: 3 is the upgrade recovery.
    SCOPED_TRACE(i);
    EXPECT_EQ(hostOverviewContent(cases[i].surface), cases[i].content);
    EXPECT_EQ(hostOverviewNotice(cases[i].surface), cases[i].notice);
  }
}

// The control matrix of a row: which controls, the play button and why it is off.
struct ControlsCase {
  S status;
  // True for the one-line table row, false for the stacked one; the same status can place the
  // change of output differently.
  bool inlineRow;
  bool retry, changeIcon;
  const char* transport;
  bool enabled;
  HostTransportAction action;
  // Also forms the second half of the expected accessible label when the button is disabled.
  const char* tooltip;
  bool menuChange;
  // Compared for inline rows only; in a stacked case the value has no effect.
  const char* menuTooltip;
  bool open;
};

// Builds a row for each case's status and compares the whole set of controls, so a new rule in
// hostDeviceControls or hostTransportButton usually needs a change in this table.
TEST(HostDeviceActions, TheStatusAloneDecidesEveryControl) {
  using A = HostTransportAction;
  const char* remove = "Remove player";
  const char* more = "More options";
  // Every status has an inline case. The stacked cases show what the layout changes: ready and
  // faulted move the change of output from the menu to the icon, while outputMissing and
  // revokePending keep the same controls.
  const std::vector<ControlsCase> cases = {
      {S::ready, true, false, false, "Play", true, A::togglePlayback, "Play", true, more, true},
      {S::ready, false, false, true, "Play", true, A::togglePlayback, "Play", false, more, true},
      {S::playing, true, false, false, "Pause", true, A::togglePlayback, "Pause", true, more, true},
      {S::outputMissing, true, true, true, "Play", false, A::togglePlayback,
       "Reconnect or change this player's output first.", false, remove, true},
      {S::outputMissing, false, true, true, "Play", false, A::togglePlayback,
       "Reconnect or change this player's output first.", false, remove, true},
      {S::outputReturned, true, false, false, "Resume", true, A::retryBoundOutput, "Resume", true, more, true},
      {S::pendingOutput, true, false, true, "Play", false, A::togglePlayback, "Finish output setup before starting.",
       false, remove, true},
      {S::revoked, true, false, false, "Play", false, A::togglePlayback, "This player has been revoked.", false,
       remove, false},
      {S::revokePending, true, false, false, "Play", false, A::togglePlayback,
       "Wait for removal confirmation before using this player.", false, remove, false},
      {S::revokePending, false, false, false, "Play", false, A::togglePlayback,
       "Wait for removal confirmation before using this player.", false, remove, false},
      {S::faulted, true, true, false, "Play", false, A::togglePlayback,
       "Try again; if it keeps failing, remove this player and add it again.", true, more, true},
      {S::faulted, false, true, true, "Play", false, A::togglePlayback,
       "Try again; if it keeps failing, remove this player and add it again.", false, more, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hostDeviceStatusLabel(en(), c.status) + (c.inlineRow ? " inline" : " stacked"));
    const auto row = rowIn(c.status);
    // Stops the test if the helper's row doesn't produce the intended status; the comparisons
    // below would then describe another case.
    ASSERT_EQ(hostDeviceStatus(row), c.status);
    const auto controls = hostDeviceControls(en(), row, c.inlineRow);
    EXPECT_EQ(controls.retryOutput, c.retry);
    EXPECT_EQ(controls.changeOutputIcon, c.changeIcon);
    EXPECT_EQ(controls.transport.label, c.transport);
    EXPECT_EQ(controls.transport.enabled, c.enabled);
    EXPECT_EQ(controls.transport.action, c.action);
    EXPECT_EQ(controls.transport.tooltip, c.tooltip);
    // An enabled button is announced by its label alone. A disabled one adds the reason after a
    // full stop, as in "Play. Finish output setup before starting."
    EXPECT_EQ(controls.transport.accessibleLabel,
              c.enabled ? std::string(c.transport) : std::string(c.transport) + ". " + c.tooltip);
    EXPECT_EQ(controls.menuOffersChangeOutput, c.menuChange);
    if (c.inlineRow) {
      EXPECT_EQ(controls.menuTooltip, c.menuTooltip);
    }
    EXPECT_EQ(controls.open, c.open);
  }
}

// Ready, playing and outputReturned expect the same general reason, which hostDeviceDisabledReason
// returns for a status that names no obstacle.
TEST(HostDeviceTexts, StatusLabelsAndDisabledReasons) {
  const std::vector<std::tuple<S, const char*, const char*>> cases = {
      {S::ready, "Ready", "Not available yet"},
      {S::playing, "Playing", "Not available yet"},
      {S::outputMissing, "Output lost", "Reconnect or change this player's output first."},
      {S::outputReturned, "Output returned", "Not available yet"},
      {S::pendingOutput, "Registered, output incomplete", "Finish output setup before starting."},
      {S::revoked, "Player revoked", "This player has been revoked."},
      {S::revokePending, "Removal pending", "Wait for removal confirmation before using this player."},
      {S::faulted, "Player error", "Try again; if it keeps failing, remove this player and add it again."},
  };
  const auto& vi = i18n::lookupAppLocalizations({"vi"});
  for (const auto& [status, label, reason] : cases) {
    EXPECT_EQ(hostDeviceStatusLabel(en(), status), label);
    EXPECT_EQ(hostDeviceDisabledReason(en(), status), reason);
    // A label left in English in the Vietnamese catalogue would fail here. Only the labels are
    // compared this way, not the reasons.
    EXPECT_NE(hostDeviceStatusLabel(vi, status), label);
  }
}

// A row with pending output has neither output nor title, so one row reaches both placeholders and
// the stacked texts built from them.
TEST(HostDeviceTexts, RowsWithoutOutputOrContentSayWhatIsMissing) {
  auto row = rowIn(S::pendingOutput);
  // Zero is a real volume and must appear as "0%", not as a missing value.
  row.volumePercent = 0;
  const auto texts = hostDeviceRowTexts(en(), row);
  EXPECT_EQ(texts.location, "Main St · Lounge");
  EXPECT_EQ(texts.output, "No output bound");
  EXPECT_EQ(texts.outputHint, "Choose an output before use");
  EXPECT_EQ(texts.content, "No content selected");
  EXPECT_EQ(texts.volume, "0%");
  EXPECT_TRUE(texts.problem);
  // The last comma belongs to the status label itself, so this text can't be split back into its
  // parts at commas.
  EXPECT_EQ(texts.accessibleLabel, "Bar, Lounge, Registered, output incomplete");
  EXPECT_EQ(texts.stackedOutput, "Audio output: No output bound");
  EXPECT_EQ(texts.stackedContent, "No content selected · 0%");

  // The counterpart with output and title present: the hint has to be empty, not merely different.
  const auto playing = hostDeviceRowTexts(en(), rowIn(S::playing));
  EXPECT_EQ(playing.output, "Speakers");
  EXPECT_EQ(playing.outputHint, "");
  EXPECT_EQ(playing.content, "Blue in Green");
  EXPECT_FALSE(playing.problem);

  EXPECT_EQ(hostDeviceListEmptyText(en(), true), "No player matches this search.");
  EXPECT_EQ(hostDeviceListEmptyText(en(), false), "No players are configured on this computer.");
}

// Takes one snapshot through one, two and no playing rows. At the start only Bar plays, although
// the snapshot holds two players.
TEST(HostExitConfirmation, AsksOnlyWhilePlayersPlayAndNamesThem) {
  auto snapshot = testing::twoPlayerSnapshot();
  const auto one = hostExitConfirmation(en(), snapshot);
  // Must be an ASSERT, because the lines below dereference the optional.
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->title, "Exit and stop 1 player?");
  EXPECT_EQ(one->body, "This stops the music. Minimize the window instead to keep it playing.");
  EXPECT_EQ(one->playerLines, std::vector<std::string>{"• Bar — Lounge"});
  EXPECT_EQ(one->keepOpen, "Keep app open");
  EXPECT_EQ(one->confirm, "Exit and stop 1");

  // With the second row playing too, both names are expected in the order of the snapshot's rows.
  snapshot.rows[1].playing = true;
  EXPECT_EQ(hostExitConfirmation(en(), snapshot)->playerLines,
            (std::vector<std::string>{"• Bar — Lounge", "• Terrace — Garden"}));

  // The rows remain in the snapshot, so it is the lack of playing ones, not an empty list, that
  // removes the question.
  for (auto& row : snapshot.rows) row.playing = false;
  EXPECT_FALSE(hostExitConfirmation(en(), snapshot).has_value());
}

// Tests both sides of each limit: 1024 already uses the table, and 600 is no longer compact.
TEST(HostConsoleLayout, Breakpoints) {
  EXPECT_FALSE(hostListUsesTable(1023));
  EXPECT_TRUE(hostListUsesTable(1024));
  EXPECT_TRUE(hostIsCompact(599));
  EXPECT_FALSE(hostIsCompact(600));
  // Distinct values for zone, player and output reveal swapped arguments.
  EXPECT_EQ(hostBindingSummaryLabel(en(), "Lounge", "Bar", "No output bound"),
            "Zone Lounge, player Bar, output No output bound");
}

}  // namespace
}  // namespace yosk::playback_host
