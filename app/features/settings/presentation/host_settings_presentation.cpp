/*
 * Turns a host snapshot and the list of audio outputs into plain view structs for the computer
 * settings page. Both present functions build a fresh value from their arguments and keep no
 * state, so they are called again after a change. A missing snapshot or list makes them return
 * early, with the other fields at their defaults.
 */
#include "features/settings/presentation/host_settings_presentation.h"

#include <variant>

#include "features/settings/domain/device_settings.h"

namespace yosk::settings {

// A row is in order only when three things hold together: no removal pending, the output present
// and the runtime running. A running player whose output is not present still counts as a problem.
bool hostRowHasProblem(const playback_host::HostDeviceView& row) {
  using playback_host::HostDeviceOutput;
  if (row.pendingRemoval) return true;
  if (std::holds_alternative<playback_host::DeviceRuntimeRevokedView>(row.runtimeView)) return true;
  if (row.output != HostDeviceOutput::present) return true;
  // Present output: only a running player is ready or playing.
  return !std::holds_alternative<playback_host::DeviceRuntimeRunningView>(row.runtimeView);
}

HostSettingsView presentHostSettings(const playback_host::HostPresentationSnapshot* snapshot, bool autostartOffered,
                                     const i18n::AppLocalizations& l10n) {
  HostSettingsView view;
  // The view starts with loading true, so a null snapshot needs nothing set.
  if (snapshot == nullptr) return view;
  view.loading = false;
  view.hostName = snapshot->hostName;
  view.customer = snapshot->customerName ? *snapshot->customerName : l10n.text("hostCustomerNotVerified");
  view.appVersion = kAppVersion;
  const bool multi = snapshot->usageMode == playback_host::UsageMode::multi;
  view.computerWide = multi;
  view.showStartup = multi && autostartOffered;
  view.usageTitle = l10n.text(multi ? "settingsMultiplePlayers" : "settingsOnePlayer");
  view.changeSetupEnabled = !snapshot->rows.empty();
  // Staleness belongs to the whole snapshot, so the line is looked up once and repeated under each
  // quota tile.
  const std::string line = l10n.text(snapshot->zoneQuotasStale ? "hostZoneQuotaStale" : "hostZoneQuotaNote");
  for (const auto& quota : snapshot->zoneQuotas) {
    view.quotas.push_back({l10n.format("hostZoneQuota", {{"branch", quota.branchName},
                                                         {"zone", quota.zoneName},
                                                         {"registered", std::to_string(quota.registeredPlayers)},
                                                         {"maximum", std::to_string(quota.maximumPlayers)}}),
                           line});
  }
  // Counts rows, not faults: a row with both a pending removal and a missing output adds one.
  int problems = 0;
  for (const auto& row : snapshot->rows) {
    if (hostRowHasProblem(row)) ++problems;
  }
  view.diagnostics = l10n.format("hostDiagnosticsText", {{"host", snapshot->hostName},
                                                         {"players", std::to_string(snapshot->rows.size())},
                                                         {"problems", std::to_string(problems)}});
  return view;
}

OutputInventoryView presentOutputInventory(const di::AsyncValue<std::vector<playback_host::HostAudioEndpoint>>& list,
                                           const i18n::AppLocalizations& l10n) {
  OutputInventoryView view;
  // Loading is asked first, so it wins over an error or a value.
  if (list.isLoading()) {
    view.loading = true;
    return view;
  }
  if (list.hasError() || list.value() == nullptr) {
    view.failed = true;
    return view;
  }
  for (const auto& output : *list.value()) {
    view.outputs.push_back(
        {output.label, output.ownerDeviceName ? l10n.format("hostOutputInUse", {{"owner", *output.ownerDeviceName}})
                                              : std::string()});
  }
  // Set only once a list has arrived, so the page can tell "no outputs" from "not known yet" or
  // "failed".
  view.empty = view.outputs.empty();
  return view;
}

}  // namespace yosk::settings
