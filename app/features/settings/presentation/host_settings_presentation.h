#pragma once
// What the computer settings page shows for a host snapshot, and its list of
// audio outputs. Plain C++.
#include <optional>
#include <string>
#include <vector>

#include "core/di/async_value.h"
#include "core/i18n/app_localizations.h"
#include "features/playback_host/application/host_presentation_snapshot.h"

namespace yosk::settings {

struct HostSettingsTileView {
  std::string title;
  std::string line;
  bool operator==(const HostSettingsTileView&) const = default;
};

struct HostSettingsView {
  bool loading = true;  // no snapshot yet
  std::string hostName;
  std::string customer;  // or "Customer not verified"
  std::string appVersion;
  // Multi usage mode: start with the computer, shared storage, language.
  bool computerWide = false;
  bool showStartup = false;
  std::string usageTitle;
  bool changeSetupEnabled = false;  // the host has a player
  std::vector<HostSettingsTileView> quotas;
  std::string diagnostics;
  bool operator==(const HostSettingsView&) const = default;
};

// Anything but ready or playing: removal pending, revoked, an output that is
// missing, returned or not chosen, or a runtime that is not running.
bool hostRowHasProblem(const playback_host::HostDeviceView& row);

HostSettingsView presentHostSettings(const playback_host::HostPresentationSnapshot* snapshot, bool autostartOffered,
                                     const i18n::AppLocalizations& l10n);

struct OutputInventoryView {
  bool loading = false;
  bool failed = false;
  std::vector<HostSettingsTileView> outputs;  // label, "In use by …" or empty
  bool empty = false;
  bool operator==(const OutputInventoryView&) const = default;
};

OutputInventoryView presentOutputInventory(const di::AsyncValue<std::vector<playback_host::HostAudioEndpoint>>& list,
                                           const i18n::AppLocalizations& l10n);

}  // namespace yosk::settings
