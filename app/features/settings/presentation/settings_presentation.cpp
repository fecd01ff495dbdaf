/*
 * Builds what the player settings page and its cards show, as plain values made from the
 * arguments, with no state kept between calls. The pairing decides the screen first, and only a
 * paired player gets rows and sections. qualityAt and languageAt turn a tapped index back into a
 * choice, so their order must match the lists the cards show.
 */
#include "features/settings/presentation/settings_presentation.h"

namespace yosk::settings {

SettingsScreenView presentSettingsScreen(const SettingsScreenInput& input, const i18n::AppLocalizations& l10n) {
  using enum SettingsSection;
  const bool multi = input.mode == SettingsPresentationMode::multiDevice;
  SettingsScreenView view;
  view.title = l10n.text(multi ? "settingsPlayerTitle" : "settingsTitle");
  // An error is tested before the value, so a failed read is gated whatever value() would return.
  if (input.identity.hasError()) {
    view.gated = true;
    return view;
  }
  const auto* paired = input.identity.value();
  // There are two kinds of nothing here: a null pointer means the pairing is not known yet and
  // shows loading, while an empty optional behind a valid pointer means there is no pairing and
  // shows the gate.
  if (paired == nullptr) {
    view.loading = true;
    return view;
  }
  if (!*paired) {
    view.gated = true;
    return view;
  }
  const DeviceSettings& device = **paired;
  view.identityHeading = l10n.text(multi ? "settingsThisPlayer" : "settingsThisDevice");
  // A zone without a name shows its id, so the row is not blank. Any status other than "active"
  // reads as not available; the service's own word is not shown.
  view.identityRows = {
      {l10n.text("settingsDeviceName"), device.playerName, true, false},
      {l10n.text("settingsZone"), device.zoneName.empty() ? device.zoneId : device.zoneName, false, false},
      // The service knows every player as "windows"; the person reading this
      // sits at this computer.
      {l10n.text("settingsPlatform"), kThisComputerPlatform, false, false},
      device.isActive() ? SettingsRowView{l10n.text("settingsStatus"), l10n.text("pillPaired"), false, true}
                        : SettingsRowView{l10n.text("settingsStatus"), l10n.text("settingsStatusNotAvailable"), false,
                                          false},
      {l10n.text("settingsDeviceId"), device.deviceId, false, false},
  };
  // The order of insertion is the order of the list. Multi mode always gets five sections, from
  // identity to diagnostics; single mode gets nine when setup and autostart are both offered, and
  // seven when neither is.
  view.sections.push_back(SettingsSection::identity);
  if (!multi && input.hasChangeSetup) view.sections.push_back(howUsed);
  if (!multi && input.autostartOffered) view.sections.push_back(startup);
  if (!multi) view.sections.push_back(storage);
  view.sections.insert(view.sections.end(), {playback, streamingQuality, downloadQuality, diagnostics});
  if (!multi) {
    view.sections.push_back(language);
    view.footer = l10n.format("settingsFooter", {{"version", device.appVersion}});
  }
  return view;
}

std::vector<ChoiceView> presentQualityCard(bool streaming, player::AudioQuality current,
                                           const i18n::AppLocalizations& l10n) {
  using player::AudioQuality;
  // The keys stand in qualityAt's order: 0 is 128, 1 is 320, 2 is lossless. Another quality needs
  // this array, the loop bound and qualityAt extended together.
  const char* keys[] = {streaming ? "settingsStream128" : "settingsDownload128",
                        streaming ? "settingsStream320" : "settingsDownload320",
                        streaming ? "settingsStreamLossless" : "settingsDownloadLossless"};
  std::vector<ChoiceView> out;
  // The dereference relies on i staying within 0 to 2, where qualityAt has a value. With mp3320 as
  // current, only the entry at 1 is selected.
  for (int i = 0; i < 3; ++i) out.push_back({l10n.text(keys[i]), *qualityAt(i) == current});
  return out;
}

// An index outside 0 to 2 gives none, so a caller with an index from the screen must check before
// using the result.
std::optional<player::AudioQuality> qualityAt(int index) {
  using player::AudioQuality;
  switch (index) {
    case 0: return AudioQuality::mp3128;
    case 1: return AudioQuality::mp3320;
    case 2: return AudioQuality::lossless;
    default: return std::nullopt;
  }
}

// The names are not looked up in the localizations, so they read the same in either language. A
// code other than "vi" or "en" selects neither.
std::vector<ChoiceView> presentLanguageCard(const std::string& languageCode) {
  return {{"Tiếng Việt", languageCode == "vi"}, {"English", languageCode == "en"}};
}

std::optional<std::string> languageAt(int index) {
  if (index == 0) return "vi";
  if (index == 1) return "en";
  return std::nullopt;
}

// The enabled choice is passed on even when crossfade is unavailable, so the card can show on
// while it does not react.
SwitchCardView presentCrossfadeCard(bool enabled, const CrossfadeCapability& capability,
                                    const i18n::AppLocalizations& l10n) {
  return {enabled, capability.available(), l10n.text(capability.available() ? "crossfadeNote" : "crossfadeUnavailable"),
          false, false};
}

SwitchCardView presentAutostartCard(const di::AsyncValue<OsAutostartState>& state, bool toolOffered,
                                    const i18n::AppLocalizations& l10n) {
  SwitchCardView view;
  view.note = l10n.text("autostartNote");
  // While loading or after a failed read: off and inert.
  const auto* value = state.isLoading() || state.hasError() ? nullptr : state.value();
  if (value == nullptr) return view;
  // requiresApproval counts as on, because the entry exists and it is the desktop that holds it
  // back.
  view.on = value->status != OsAutostartStatus::disabled;
  view.reacts = value->capability.available();
  // A mobileHost reason matches neither branch: the card keeps the plain note and does not react.
  // Only a blocked entry on an available platform gets the bright note, and its settings button
  // also needs toolOffered.
  if (value->capability.reason == OsAutostartUnavailableReason::macOsTooOld) {
    view.note = l10n.text("autostartNeedsNewerMacOs");
  } else if (value->capability.available() && value->status == OsAutostartStatus::requiresApproval) {
    view.note = l10n.text("autostartBlocked");
    view.noteBright = true;
    view.showOpenSettings = toolOffered;
  }
  return view;
}

// Unset shows as off, just like denied; the card does not tell the two apart.
SwitchCardView presentTelemetryConsentCard(TelemetryConsent consent, const i18n::AppLocalizations& l10n) {
  return {consent == TelemetryConsent::granted, true, l10n.text("telemetryNote"), false, false};
}

}  // namespace yosk::settings
