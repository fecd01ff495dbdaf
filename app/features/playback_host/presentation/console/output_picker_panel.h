#pragma once
// The state of the output picker: a free output is chosen, may be checked
// with the two-second chime, and is saved through the port; nothing changes
// on the host until the save succeeds. The panel's view model feeds it the
// offered outputs and draws what it says. Loop thread only; an answer that
// arrives after the panel has gone is dropped.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/i18n/app_localizations.h"
#include "features/playback_host/application/host_presentation_snapshot.h"
#include "features/playback_host/presentation/port/host_presentation_port.h"

namespace yosk::playback_host {

// One entry of the output drop-down.
struct OutputPickerEntry {
  std::string selectionId;
  std::string text;            // "<label>" or "<label> · In use by <owner>"
  std::string accessibleText;  // the same parts joined by ". "
  bool selectable = false;
};
OutputPickerEntry outputPickerEntry(const i18n::AppLocalizations& l10n, const HostAudioEndpoint& endpoint,
                                    const std::optional<std::string>& deviceId);

class OutputPickerPanel {
 public:
  enum class Inventory { loading, failed, loaded };

  // `changed` is called after every change of what the panel shows;
  // `saved` once a save succeeded.
  OutputPickerPanel(std::shared_ptr<HostPresentationPort> port, std::string deviceId, bool saveAllowed,
                    std::function<void()> saved, std::function<void()> changed);
  ~OutputPickerPanel();
  OutputPickerPanel(const OutputPickerPanel&) = delete;
  OutputPickerPanel& operator=(const OutputPickerPanel&) = delete;

  // Whether saving is allowed now (the failure surface forbids it while a
  // retry runs).
  void setSaveAllowed(bool allowed);
  void setLoading();
  void setFailed();
  void setEndpoints(std::vector<HostAudioEndpoint> endpoints);

  Inventory inventory() const { return inventory_; }
  const std::vector<HostAudioEndpoint>& endpoints() const { return endpoints_; }
  // Offered outputs' ids joined: the fields start afresh when it changes.
  std::string endpointsKey() const;
  // The selection when it is offered and available to this player.
  std::optional<std::string> listedSelection() const;
  const std::optional<std::string>& storedSelection() const { return selected_; }
  bool testing() const { return testing_; }
  bool tested() const { return tested_ && listedSelection().has_value(); }
  bool acknowledged() const { return acknowledged_; }
  bool saving() const { return saving_; }
  bool hasError() const { return error_; }
  bool canTest() const { return listedSelection().has_value() && !testing_; }
  bool canSave() const { return saveAllowed_ && listedSelection().has_value() && !testing_ && !saving_; }
  bool canAcknowledge() const { return tested() && !testing_; }
  bool canChoose() const { return !testing_; }

  void select(const std::string& selectionId);
  void runTest();
  void acknowledge(bool heard);
  void save();

 private:
  std::shared_ptr<HostPresentationPort> port_;
  std::string deviceId_;
  bool saveAllowed_;
  std::function<void()> saved_;
  std::function<void()> changed_;
  Inventory inventory_ = Inventory::loading;
  std::vector<HostAudioEndpoint> endpoints_;
  std::optional<std::string> selected_;
  bool testing_ = false;
  bool tested_ = false;
  bool acknowledged_ = false;
  bool saving_ = false;
  bool error_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace yosk::playback_host
