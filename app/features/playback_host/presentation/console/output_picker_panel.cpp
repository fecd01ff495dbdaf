/*
 * Holds one player's output choice and runs the chime test and the save through the port. Both
 * operations take the same path: check the guard, set a busy flag, announce it, call the port,
 * then clear the flag when the answer comes. The choice is kept as an id and looked up in the
 * current endpoints whenever it is needed, so a new list can make it unusable without erasing it.
 */
#include "features/playback_host/presentation/console/output_picker_panel.h"

namespace yosk::playback_host {

OutputPickerEntry outputPickerEntry(const i18n::AppLocalizations& l10n, const HostAudioEndpoint& endpoint,
                                    const std::optional<std::string>& deviceId) {
  OutputPickerEntry entry{endpoint.selectionId, endpoint.label, endpoint.label, endpoint.availableTo(deviceId)};
  if (!entry.selectable) {
    // An owner without a name adds an empty string, so "Dock" becomes "Dock · In use by " with
    // nothing after the space.
    const std::string inUse = l10n.format("hostOutputInUseBy", {{"name", endpoint.ownerDeviceName.value_or("")}});
    entry.text += " · " + inUse;
    entry.accessibleText += ". " + inUse;
  }
  return entry;
}

OutputPickerPanel::OutputPickerPanel(std::shared_ptr<HostPresentationPort> port, std::string deviceId,
                                     bool saveAllowed, std::function<void()> saved, std::function<void()> changed)
    : port_(std::move(port)),
      deviceId_(std::move(deviceId)),
      saveAllowed_(saveAllowed),
      saved_(std::move(saved)),
      changed_(std::move(changed)) {}

OutputPickerPanel::~OutputPickerPanel() { *alive_ = false; }

void OutputPickerPanel::setSaveAllowed(bool allowed) {
  if (saveAllowed_ == allowed) return;
  saveAllowed_ = allowed;
  changed_();
}

void OutputPickerPanel::setLoading() {
  inventory_ = Inventory::loading;
  changed_();
}

void OutputPickerPanel::setFailed() {
  inventory_ = Inventory::failed;
  changed_();
}

void OutputPickerPanel::setEndpoints(std::vector<HostAudioEndpoint> endpoints) {
  inventory_ = Inventory::loaded;
  endpoints_ = std::move(endpoints);
  changed_();
}

std::string OutputPickerPanel::endpointsKey() const {
  std::string key;
  for (const auto& endpoint : endpoints_) key += endpoint.selectionId + "\n";
  return key;
}

// With "s2" stored and a new list of "s5" and "s6" this gives none, while selected_ still holds
// "s2".
std::optional<std::string> OutputPickerPanel::listedSelection() const {
  if (!selected_ || inventory_ != Inventory::loaded) return std::nullopt;
  for (const auto& endpoint : endpoints_) {
    if (endpoint.selectionId == *selected_ && endpoint.availableTo(deviceId_)) return selected_;
  }
  return std::nullopt;
}

void OutputPickerPanel::select(const std::string& selectionId) {
  selected_ = selectionId;
  tested_ = false;
  acknowledged_ = false;
  error_ = false;
  changed_();
}

void OutputPickerPanel::runTest() {
  const auto selection = listedSelection();
  if (!selection || testing_) return;
  testing_ = true;
  tested_ = false;
  acknowledged_ = false;
  error_ = false;
  changed_();
  auto listening = async::futureOf([&] { return port_->playListenTest(*selection); });
  listening.onComplete([this, alive = alive_, selection](const async::Future<void>& done) {
    // The callback shares ownership of the flag, so it can be read after the panel is destroyed.
    // It must be checked before any member is touched, because `this` may be dangling by then.
    if (!*alive) return;
    testing_ = false;
    if (done.hasError()) {
      error_ = true;
    } else if (selected_ == selection) {
      // Reached only if the choice is still the one that was played. If "s1" was chosen while "s2"
      // was sounding, the result for "s2" must not mark "s1" as tested.
      tested_ = true;
    }
    changed_();
  });
}

void OutputPickerPanel::acknowledge(bool heard) {
  if (!canAcknowledge()) return;
  acknowledged_ = heard;
  changed_();
}

void OutputPickerPanel::save() {
  const auto selection = listedSelection();
  if (!canSave() || !selection) return;
  saving_ = true;
  error_ = false;
  changed_();
  auto rebinding = async::futureOf([&] { return port_->rebindOutput(deviceId_, *selection); });
  rebinding.onComplete([this, alive = alive_](const async::Future<void>& done) {
    if (!*alive) return;
    saving_ = false;
    if (done.hasError()) {
      error_ = true;
      changed_();
      return;
    }
    changed_();
    // Runs after saving_ is cleared and changed_ has been called, so the receiver finds the panel
    // idle.
    if (saved_) saved_();
  });
}

}  // namespace yosk::playback_host
