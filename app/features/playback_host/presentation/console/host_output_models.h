/*
 * Declares the picker model, a thin layer over OutputPickerPanel, and the page model that owns a
 * picker for as long as its player is known and not playing. State flows in through provider
 * subscriptions and out through properties whose getters compute their value on each read, so one
 * changed() signal can serve nearly all of them. The picker has a signal of its own because it is
 * an object that comes and goes. In both classes the subscription is the last member, so it is
 * destroyed first and its listener cannot meet members that are already gone.
 */
#pragma once
// The view models of the output page: the page itself (pause first, then
// the picker) and the picker, which the runtime's failure surface reuses.
// Loop thread; QML calls enter through QtEventLoop::dispatch.
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <string>

#include "features/playback_host/presentation/console/host_console_models.h"
#include "features/playback_host/presentation/console/output_picker_panel.h"

namespace yosk::playback_host {

// Holds no selection, test or save state itself; that lives in panel_, whose change callback emits
// changed(). The owner decides through the two callbacks where a save or a cancel leads.
class OutputPickerModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString inventory READ inventory NOTIFY changed)  // "loading", "failed" or "loaded"
  Q_PROPERTY(QString endpointsKey READ endpointsKey NOTIFY changed)
  // {selectionId, text, accessibleText, selectable} per offered output.
  Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
  Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)  // -1: no listed selection
  Q_PROPERTY(bool testing READ testing NOTIFY changed)
  Q_PROPERTY(bool tested READ tested NOTIFY changed)
  Q_PROPERTY(bool acknowledged READ acknowledged NOTIFY changed)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)
  Q_PROPERTY(bool canTest READ canTest NOTIFY changed)
  Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
  Q_PROPERTY(bool canAcknowledge READ canAcknowledge NOTIFY changed)
  Q_PROPERTY(bool canChoose READ canChoose NOTIFY changed)
  Q_PROPERTY(bool hasCancel READ hasCancel CONSTANT)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)  // empty: no error
  Q_PROPERTY(QString testLabel READ testLabel NOTIFY changed)
  Q_PROPERTY(QString acknowledgeSubtitle READ acknowledgeSubtitle NOTIFY changed)

 public:
  // `saved` runs after a successful save, `cancel` (optional) on Cancel.
  OutputPickerModel(HostConsoleContext context, std::string deviceId, bool saveAllowed, std::function<void()> saved,
                    std::function<void()> cancel, QObject* parent = nullptr);
  ~OutputPickerModel() override;

  QString inventory() const;
  // A string form of the panel's endpoints key, exposed beside entries, which is a newly built
  // list on each read.
  QString endpointsKey() const { return QString::fromStdString(panel_.endpointsKey()); }
  QVariantList entries() const;
  int selectedIndex() const;
  bool testing() const { return panel_.testing(); }
  bool tested() const { return panel_.tested(); }
  bool acknowledged() const { return panel_.acknowledged(); }
  bool saving() const { return panel_.saving(); }
  bool canTest() const { return panel_.canTest(); }
  bool canSave() const { return panel_.canSave(); }
  bool canAcknowledge() const { return panel_.canAcknowledge(); }
  bool canChoose() const { return panel_.canChoose(); }
  // Can be a CONSTANT property because cancel_ is set in the constructor and not reassigned later.
  bool hasCancel() const { return static_cast<bool>(cancel_); }
  QString errorText() const;
  QString testLabel() const;
  QString acknowledgeSubtitle() const;
  // Read-only view for C++ callers; changes go through the invokable methods or setSaveAllowed().
  const OutputPickerPanel& panel() const { return panel_; }
  // Lets the owner change after construction what the saveAllowed argument set at the start.
  void setSaveAllowed(bool allowed) { panel_.setSaveAllowed(allowed); }

  // Takes the selectionId of an entry, not its index. It has no effect if the panel does not allow
  // a choice when the call runs.
  Q_INVOKABLE void select(const QString& selectionId);
  Q_INVOKABLE void runTest();
  Q_INVOKABLE void acknowledge(bool heard);
  Q_INVOKABLE void save();
  Q_INVOKABLE void cancel();
  // Asks for the endpoint list again; the outcome is seen in inventory and entries.
  Q_INVOKABLE void retryInventory();

 signals:
  void changed();

 private:
  // Kept by value, but its container, navigator and localizations are used throughout the model's
  // life and so have to outlive it.
  HostConsoleContext context_;
  std::string deviceId_;
  std::function<void()> cancel_;
  // Declared before endpoints_, whose listener writes to it from the constructor on.
  OutputPickerPanel panel_;
  di::ProviderSubscription endpoints_;
};

// The page of a player's "output" route.
class HostOutputScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool ready READ ready NOTIFY changed)  // a snapshot with the player's row
  Q_PROPERTY(bool multi READ multi NOTIFY changed)
  Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
  Q_PROPERTY(QString currentOutputLine READ currentOutputLine NOTIFY changed)
  Q_PROPERTY(QString zoneName READ zoneName NOTIFY changed)
  Q_PROPERTY(QString playerName READ playerName NOTIFY changed)
  Q_PROPERTY(QString outputName READ outputName NOTIFY changed)
  Q_PROPERTY(QString bindingLabel READ bindingLabel NOTIFY changed)
  Q_PROPERTY(bool pauseRequired READ pauseRequired NOTIFY changed)
  Q_PROPERTY(QString pauseTitle READ pauseTitle NOTIFY changed)
  Q_PROPERTY(QString pauseSubtitle READ pauseSubtitle NOTIFY changed)
  Q_PROPERTY(QObject* picker READ picker NOTIFY pickerChanged)  // null while pause is required
  Q_PROPERTY(QObject* frame READ frame CONSTANT)

 public:
  HostOutputScreenModel(HostConsoleContext context, std::string deviceId, QObject* parent = nullptr);
  ~HostOutputScreenModel() override;

  // Can turn false again: a later snapshot without the player empties row_.
  bool ready() const { return row_.has_value(); }
  bool multi() const;
  QString explanation() const;
  QString currentOutputLine() const;
  QString zoneName() const;
  QString playerName() const;
  QString outputName() const;
  QString bindingLabel() const;
  // False as well when there is no row, so QML has to look at ready before it takes this as
  // permission to show the picker.
  bool pauseRequired() const { return row_ && row_->playing; }
  QString pauseTitle() const;
  QString pauseSubtitle() const;
  // The page keeps ownership. The pointer becomes invalid once the player plays again or leaves
  // the snapshot, so callers should follow pickerChanged and not store it.
  QObject* picker() const { return picker_.get(); }
  // The same object as picker(), with its real type for C++ callers.
  OutputPickerModel* pickerModel() const { return picker_.get(); }
  // Address of a member, so it is valid and unchanged for the whole life of the page.
  QObject* frame() { return &frame_; }

  Q_INVOKABLE void pause();
  // Back arrow, Cancel and a finished save: the player's channels page.
  Q_INVOKABLE void leave();

 signals:
  void changed();
  void pickerChanged();

 private:
  // Sole writer of snapshot_, row_ and picker_, which keeps the three in step.
  void take(const di::AsyncValue<HostPresentationSnapshot>& value);
  QString text(const char* key) const;

  HostConsoleContext context_;
  std::string deviceId_;
  HostFrameModel frame_;
  // The last snapshot that had a value; multi() reads the usage mode from it.
  std::optional<HostPresentationSnapshot> snapshot_;
  // Copy of the player's row in that snapshot, empty if the player is not listed.
  std::optional<HostDeviceView> row_;
  // Set exactly when row_ is set and not playing, as of the last take().
  std::unique_ptr<OutputPickerModel> picker_;
  di::ProviderSubscription snapshots_;
};

}  // namespace yosk::playback_host
