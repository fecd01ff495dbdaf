// What the settings screens show, in English, for the states that change
// them: the presentation, the identity, the cards' states; the consent
// gate's ask-once rule; the computer settings page over a snapshot.
#include "features/settings/presentation/settings_presentation.h"

#include <gtest/gtest.h>

#include "features/settings/presentation/host_settings_presentation.h"
#include "features/settings/presentation/telemetry_consent_gate.h"

namespace yosk::settings {
namespace {

using enum SettingsSection;
using Identity = di::AsyncValue<std::optional<DeviceSettings>>;

const i18n::AppLocalizationsEn en;
// The fields run name, platform, zone id, zone name, device id, version, status. The record says
// "windows" while the identity test expects "Linux" on the Platform row, so that row cannot be an
// echo of the record.
const DeviceSettings kDevice{"Bar", "windows", "zone-7", "Terrace", "dev-1", "0.17.1", "active"};

// Whole vectors are compared, so a section that moves fails just as one that goes missing. In
// standard mode the two flags add howUsed and startup right after identity. In multiDevice the
// same flags add nothing, and storage and language drop out as well.
TEST(SettingsScreenTest, SectionsFollowThePresentation) {
  struct Case {
    const char* name;
    SettingsPresentationMode mode;
    bool changeSetup;
    bool autostart;
    std::vector<SettingsSection> sections;
  };
  const auto standard = SettingsPresentationMode::standard;
  const auto multi = SettingsPresentationMode::multiDevice;
  for (const auto& c : std::vector<Case>{
           {"standard", standard, false, false,
            {identity, storage, playback, streamingQuality, downloadQuality, diagnostics, language}},
           {"standard, single usage", standard, true, true,
            {identity, howUsed, startup, storage, playback, streamingQuality, downloadQuality, diagnostics,
             language}},
           {"multi, even with the action", multi, true, true,
            {identity, playback, streamingQuality, downloadQuality, diagnostics}},
       }) {
    SCOPED_TRACE(c.name);
    const auto view = presentSettingsScreen({c.mode, c.changeSetup, Identity::data(kDevice), c.autostart}, en);
    EXPECT_EQ(view.sections, c.sections);
    EXPECT_EQ(view.title, c.mode == multi ? "Player settings" : "Settings");
    EXPECT_EQ(view.identityHeading, c.mode == multi ? "This player" : "This device");
    // The footer goes with the language section: multiDevice has neither, so its footer is empty
    // instead of a version line.
    EXPECT_EQ(view.footer, c.mode == multi ? "" : "YOSK ZUV Player · version 0.17.1");
  }
  const i18n::AppLocalizationsVi vi;
  EXPECT_EQ(presentSettingsScreen({standard, false, Identity::data(kDevice), false}, vi).footer,
            "YOSK ZUV Player · phiên bản 0.17.1");
}

// Loading and gated are separate answers, both with an empty section list. Loading means the
// identity is still on its way; gated means the read ended without one.
TEST(SettingsScreenTest, WithoutAnIdentityOnlyTheGatedCardShows) {
  const auto loading = presentSettingsScreen({.identity = Identity::loading()}, en);
  EXPECT_TRUE(loading.loading);
  EXPECT_TRUE(loading.sections.empty());
  // A read that ended with no device and a read that failed must look alike. autostartOffered is
  // set here, and even so the section list must stay empty.
  for (const auto& identityState :
       {Identity::data(std::nullopt), Identity::error(std::make_exception_ptr(std::runtime_error("sealed")))}) {
    const auto view = presentSettingsScreen({.identity = identityState, .autostartOffered = true}, en);
    EXPECT_TRUE(view.gated);
    EXPECT_FALSE(view.loading);
    EXPECT_TRUE(view.sections.empty());
    EXPECT_EQ(view.title, "Settings");
  }
}

TEST(SettingsScreenTest, IdentityRows) {
  auto device = kDevice;
  // The last two fields of a row are bold and pill: the device name is bold, and the status
  // "active" turns into the "Paired" pill.
  EXPECT_EQ(presentSettingsScreen({.identity = Identity::data(device)}, en).identityRows,
            (std::vector<SettingsRowView>{{"Device name", "Bar", true, false},
                                          {"Zone", "Terrace", false, false},
                                          {"Platform", "Linux", false, false},
                                          {"Status", "Paired", false, true},
                                          {"Device ID", "dev-1", false, false}}));
  // An empty zone name falls back to the zone id, so the row reads "zone-7" and not blank. The
  // status "suspended" loses the pill and reads as plain text.
  device.zoneName = "";
  device.status = "suspended";
  const auto rows = presentSettingsScreen({.identity = Identity::data(device)}, en).identityRows;
  EXPECT_EQ(rows[1].value, "zone-7");
  EXPECT_EQ(rows[3], (SettingsRowView{"Status", "Not available yet", false, false}));
}

TEST(SettingsCardsTest, QualityAndLanguageChoices) {
  using player::AudioQuality;
  // The first argument changes the size estimate, per minute for streaming and per track for
  // downloads, but not the order of the options. The order matters because a choice comes back as
  // an index, which qualityAt must map to the same option.
  EXPECT_EQ(presentQualityCard(true, AudioQuality::mp3320, en),
            (std::vector<ChoiceView>{{"128 kbps · ~1 MB per minute", false},
                                     {"320 kbps · ~2.4 MB per minute", true},
                                     {"Lossless · ~10 MB per minute", false}}));
  EXPECT_EQ(presentQualityCard(false, AudioQuality::lossless, en),
            (std::vector<ChoiceView>{{"128 kbps · ~3 MB per track", false},
                                     {"320 kbps · ~7 MB per track", false},
                                     {"Lossless · ~30 MB per track", true}}));
  // Three options make 2 the last valid index. 3 is one past the end and gives none; it is not
  // clamped to lossless.
  EXPECT_EQ(qualityAt(2), AudioQuality::lossless);
  EXPECT_EQ(qualityAt(3), std::nullopt);
  // The names stay the same whichever language is current, which is why this card takes no texts.
  // languageAt follows the same order, so index 1 is "en".
  EXPECT_EQ(presentLanguageCard("vi"), (std::vector<ChoiceView>{{"Tiếng Việt", true}, {"English", false}}));
  EXPECT_EQ(presentLanguageCard("en"), (std::vector<ChoiceView>{{"Tiếng Việt", false}, {"English", true}}));
  EXPECT_EQ(languageAt(1), "en");
}

TEST(SettingsCardsTest, CrossfadeReactsOnlyWhereItCanRun) {
  // A default capability leaves the card reacting. The expected view keeps noteBright and
  // showOpenSettings at their default false, and the comparison covers them too.
  EXPECT_EQ(presentCrossfadeCard(true, {}, en),
            (SwitchCardView{true, true, "Overlaps the end of a track with the start of the next one for 3 seconds."}));
  // An unavailable reason does not hide the saved choice: `on` still follows the first argument,
  // while `reacts` turns false and the note changes. The screen model's setCrossfade depends on
  // `reacts` to drop a change.
  const auto inert = presentCrossfadeCard(true, {"windows", CrossfadeUnavailableReason::dualDeckUnproven}, en);
  EXPECT_TRUE(inert.on);
  EXPECT_FALSE(inert.reacts);
  EXPECT_EQ(inert.note, en.text("crossfadeUnavailable"));
}

// The expected views read on, reacts, note, noteBright, showOpenSettings. Waiting for approval
// counts as on, and a missing tool takes away the button but leaves the bright note. Loading and
// failed share one look: off, not reacting, with the usual note.
TEST(SettingsCardsTest, LaunchAtLoginNotesAndButton) {
  using enum OsAutostartStatus;
  using State = di::AsyncValue<OsAutostartState>;
  const std::string usual = en.text("autostartNote");
  struct Case {
    const char* name;
    State state;
    bool tool;
    SwitchCardView view;
  };
  // The inner braces of a state hold the reason why launch at login is unavailable; empty ones
  // mean there is none. Both reasons tried here stop the card from reacting, but just macOsTooOld
  // brings a note of its own.
  for (const auto& c : std::vector<Case>{
           {"loading", State::loading(), true, {false, false, usual}},
           {"failed", State::error(std::make_exception_ptr(std::runtime_error("x"))), true, {false, false, usual}},
           {"off", State::data({{}, disabled}), true, {false, true, usual}},
           {"on", State::data({{}, enabled}), true, {true, true, usual}},
           {"blocked", State::data({{}, requiresApproval}), true, {true, true, en.text("autostartBlocked"), true, true}},
           {"blocked, no tool", State::data({{}, requiresApproval}), false,
            {true, true, en.text("autostartBlocked"), true, false}},
           {"no gateway", State::data({{OsAutostartUnavailableReason::mobileHost}, disabled}), true,
            {false, false, usual}},
           {"old macOS", State::data({{OsAutostartUnavailableReason::macOsTooOld}, disabled}), true,
            {false, false, en.text("autostartNeedsNewerMacOs")}},
       }) {
    EXPECT_EQ(presentAutostartCard(c.state, c.tool, en), c.view) << c.name;
  }
  // Unset consent shows as off, the same as a refusal, so the switch alone cannot tell the two
  // apart.
  EXPECT_TRUE(presentTelemetryConsentCard(TelemetryConsent::granted, en).on);
  EXPECT_FALSE(presentTelemetryConsentCard(TelemetryConsent::denied, en).on);
  EXPECT_FALSE(presentTelemetryConsentCard(TelemetryConsent::unset, en).on);
}

// promptChanged answers whether the caller must now schedule a frame, and the prompt appears no
// earlier than that frame. A second true before the frame answers false, so one frame is scheduled
// and not two.
TEST(TelemetryConsentGateTest, AsksOnceAfterAFrameAndOnlyWhileTheShellIsOnTop) {
  TelemetryConsentGate gate;
  EXPECT_FALSE(gate.promptChanged(false));
  EXPECT_TRUE(gate.promptChanged(true));
  EXPECT_FALSE(gate.promptChanged(true)) << "already scheduled";
  // The frame brings its own, newer word on whether the prompt is needed. With false the pending
  // request is dropped without counting as asked, so the next promptChanged(true) schedules again.
  gate.frame(false);  // answered elsewhere before the frame
  EXPECT_FALSE(gate.asked());
  EXPECT_FALSE(gate.promptVisible());

  EXPECT_TRUE(gate.promptChanged(true));
  gate.frame(true);
  EXPECT_TRUE(gate.promptVisible());
  // Covering the shell hides the prompt without ending it: overlayShown stays true, and the prompt
  // is back once the shell is on top again.
  gate.routesCurrent(false);  // a dialog above the shell
  EXPECT_FALSE(gate.promptVisible());
  EXPECT_TRUE(gate.overlayShown());
  gate.routesCurrent(true);
  EXPECT_TRUE(gate.promptVisible());

  gate.answered();
  EXPECT_FALSE(gate.promptVisible());
  EXPECT_FALSE(gate.promptChanged(true)) << "never asked twice, even when unset again";
}

// Fills the three fields that the diagnostics count below depends on; the rest of the view keeps
// its defaults.
playback_host::HostDeviceView row(std::string id, playback_host::DeviceRuntimeView runtime,
                                  playback_host::HostDeviceOutput output) {
  playback_host::HostDeviceView view;
  view.deviceId = std::move(id);
  view.runtimeView = std::move(runtime);
  view.output = output;
  return view;
}

TEST(HostSettingsTest, ThisComputerUsageQuotasAndDiagnostics) {
  using namespace playback_host;
  EXPECT_TRUE(presentHostSettings(nullptr, true, en).loading);

  // With no customer name and no rows set, the page falls back to "Customer not verified" and
  // keeps the setup change disabled.
  HostPresentationSnapshot s;
  s.hostName = "Front desk";
  s.usageMode = UsageMode::multi;
  // The zone comes first, then the district, the registered count and the limit. The tile turns
  // the first two round: Terrace in District 1 with 2 of 5 reads "District 1 / Terrace: 2/5".
  s.zoneQuotas = {{"Terrace", "District 1", 2, 5}, {"Hall", "District 3", 1, 1}};
  auto view = presentHostSettings(&s, true, en);
  EXPECT_EQ(view.customer, "Customer not verified");
  EXPECT_TRUE(view.computerWide);
  EXPECT_TRUE(view.showStartup);
  EXPECT_EQ(view.usageTitle, "Multiple players on this computer");
  EXPECT_FALSE(view.changeSetupEnabled) << "no player yet";
  EXPECT_EQ(view.quotas, (std::vector<HostSettingsTileView>{
                             {"District 1 / Terrace: 2/5 players registered", en.text("hostZoneQuotaNote")},
                             {"District 3 / Hall: 1/1 players registered", en.text("hostZoneQuotaNote")}}));
  EXPECT_EQ(view.diagnostics, "Computer: Front desk\nConfigured players: 0\nActionable problems: 0");

  s.customerName = "Cafe Sông";
  s.usageMode = UsageMode::single;
  // The quotas set above stay in the snapshot; the stale flag puts the notice on the first tile.
  s.zoneQuotasStale = true;
  // Row a runs with its output present and is no problem. Row b runs but its output is missing,
  // and row c has its output but failed, so each of them adds one: 3 players, 2 problems.
  s.rows = {row("a", DeviceRuntimeRunningView{}, HostDeviceOutput::present),
            row("b", DeviceRuntimeRunningView{}, HostDeviceOutput::missing),
            row("c", DeviceRuntimeFailedView{}, HostDeviceOutput::present)};
  view = presentHostSettings(&s, true, en);
  EXPECT_EQ(view.customer, "Cafe Sông");
  EXPECT_FALSE(view.computerWide);
  // The second argument is still true, yet the startup card is gone once the usage is single.
  EXPECT_FALSE(view.showStartup);
  EXPECT_EQ(view.usageTitle, "One player");
  EXPECT_TRUE(view.changeSetupEnabled);
  EXPECT_EQ(view.quotas[0].line, "Could not refresh these counts. Showing the last known numbers.");
  EXPECT_EQ(view.diagnostics, "Computer: Front desk\nConfigured players: 3\nActionable problems: 2");
}

TEST(HostSettingsTest, OutputInventory) {
  using namespace playback_host;
  using List = di::AsyncValue<std::vector<HostAudioEndpoint>>;
  // Loading, failed and empty have separate flags, so a computer without outputs does not look
  // like a listing that failed.
  EXPECT_TRUE(presentOutputInventory(List::loading(), en).loading);
  EXPECT_TRUE(presentOutputInventory(List::error(std::make_exception_ptr(std::runtime_error("x"))), en).failed);
  EXPECT_TRUE(presentOutputInventory(List::data({}), en).empty);
  HostAudioEndpoint owned;
  owned.label = "Speakers";
  owned.ownerDeviceId = "a";
  owned.ownerDeviceName = "Bar";
  HostAudioEndpoint free;
  free.label = "HDMI";
  // An owned output shows the owner's device name, not its id "a"; a free one keeps an empty
  // second line. The order of the list is kept.
  EXPECT_EQ(presentOutputInventory(List::data({owned, free}), en).outputs,
            (std::vector<HostSettingsTileView>{{"Speakers", "In use by Bar"}, {"HDMI", ""}}));
}

}  // namespace
}  // namespace yosk::settings
