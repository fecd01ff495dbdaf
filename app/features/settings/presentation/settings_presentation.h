#pragma once
// What the settings screens show for their state: which sections, the
// identity rows, the choices of the quality, language, crossfade, launch-at-
// login and consent cards. Plain C++; the view models only forward.
#include <optional>
#include <string>
#include <vector>

#include "core/di/async_value.h"
#include "core/i18n/app_localizations.h"
#include "core/router/app_routes.h"
#include "features/player/domain/audio_quality.h"
#include "features/settings/domain/crossfade_setting.h"
#include "features/settings/domain/device_settings.h"
#include "features/settings/domain/os_autostart.h"
#include "features/settings/domain/telemetry_consent.h"

namespace yosk::settings {

using router::SettingsPresentationMode;

// The platform the settings name for this computer.
inline constexpr const char* kThisComputerPlatform = "Linux";

enum class SettingsSection {
  identity,
  howUsed,
  startup,
  storage,
  playback,
  streamingQuality,
  downloadQuality,
  diagnostics,
  language,  // with the sign-out button, its note and the footer
};

struct SettingsRowView {
  std::string label;
  std::string value;
  bool bold = false;
  bool pill = false;  // the "Paired" pill instead of grey text
  bool operator==(const SettingsRowView&) const = default;
};

struct SettingsScreenView {
  std::string title;
  bool loading = false;
  // The identity could not be had: only the gated card.
  bool gated = false;
  std::vector<SettingsSection> sections;
  std::string identityHeading;
  std::vector<SettingsRowView> identityRows;
  std::string footer;
  bool operator==(const SettingsScreenView&) const = default;
};

struct SettingsScreenInput {
  SettingsPresentationMode mode = SettingsPresentationMode::standard;
  bool hasChangeSetup = false;
  di::AsyncValue<std::optional<DeviceSettings>> identity = di::AsyncValue<std::optional<DeviceSettings>>::loading();
  bool autostartOffered = false;
};

SettingsScreenView presentSettingsScreen(const SettingsScreenInput& input, const i18n::AppLocalizations& l10n);

struct ChoiceView {
  std::string label;
  bool selected = false;
  bool operator==(const ChoiceView&) const = default;
};

// mp3128, mp3320, lossless.
std::vector<ChoiceView> presentQualityCard(bool streaming, player::AudioQuality current,
                                           const i18n::AppLocalizations& l10n);
// The quality of option `index`; none for an index that is no option.
std::optional<player::AudioQuality> qualityAt(int index);

// "Tiếng Việt" then "English", in either language.
std::vector<ChoiceView> presentLanguageCard(const std::string& languageCode);
std::optional<std::string> languageAt(int index);

struct SwitchCardView {
  bool on = false;
  bool reacts = false;
  std::string note;
  bool noteBright = false;
  bool showOpenSettings = false;
  bool operator==(const SwitchCardView&) const = default;
};

SwitchCardView presentCrossfadeCard(bool enabled, const CrossfadeCapability& capability,
                                    const i18n::AppLocalizations& l10n);

// `toolOffered`: the desktop's startup tool is installed; without it the
// "Open startup settings" button stays hidden.
SwitchCardView presentAutostartCard(const di::AsyncValue<OsAutostartState>& state, bool toolOffered,
                                    const i18n::AppLocalizations& l10n);

SwitchCardView presentTelemetryConsentCard(TelemetryConsent consent, const i18n::AppLocalizations& l10n);

}  // namespace yosk::settings
