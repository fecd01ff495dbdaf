/*
 * Backs the output page of a player with two QObject models that turn provider updates into
 * properties for QML. The page model follows the host snapshot, copies out the row of its player,
 * and builds or drops the picker model as that player stops or starts playing. The picker model
 * feeds the player's endpoint list into a panel, which holds the selection, test and save state,
 * and reads its own properties back from that panel. Calls from QML are dispatched to the loop,
 * act on the panel, the port or the navigator, and become visible through the change signals.
 */
#include "features/playback_host/presentation/console/host_output_models.h"

#include <QVariantMap>

#include "core/async/qt_event_loop.h"
#include "core/router/device_player_route_builder.h"
#include "core/widgets/qml_localizations.h"

namespace yosk::playback_host {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// --- OutputPickerModel ---

OutputPickerModel::OutputPickerModel(HostConsoleContext context, std::string deviceId, bool saveAllowed,
                                     std::function<void()> saved, std::function<void()> cancel, QObject* parent)
    : QObject(parent),
      context_(context),
      deviceId_(deviceId),
      cancel_(std::move(cancel)),
      panel_(context.container.read(hostPresentationPortProvider), deviceId, saveAllowed, std::move(saved),
             [this] { Q_EMIT changed(); }) {
  // The listener fires during construction, so panel_ has to exist by then; it does, because the
  // class declares it before endpoints_. The deviceId parameter is copied into deviceId_ rather
  // than moved, since the panel_ initializer still reads it afterwards.
  endpoints_ = context_.container.listen(
      hostOutputEndpointsProvider(std::optional<std::string>(deviceId_)),
      [this](const auto&, const di::AsyncValue<std::vector<HostAudioEndpoint>>& next) {
        // The error is tested first, so a state that carries an error shows as failed even if it
        // also holds a list. With neither error nor list the inventory counts as loading.
        if (next.hasError()) {
          panel_.setFailed();
        } else if (const auto* endpoints = next.value()) {
          panel_.setEndpoints(*endpoints);
        } else {
          panel_.setLoading();
        }
      },
      {.fireImmediately = true, .onError = [this](std::exception_ptr) { panel_.setFailed(); }});
  // The texts are looked up on each read, so after a locale change the signal alone is enough to
  // make QML fetch them again.
  connect(&context_.l10n, &widgets::QmlLocalizations::localeChanged, this, &OutputPickerModel::changed);
}

OutputPickerModel::~OutputPickerModel() = default;

QString OutputPickerModel::inventory() const {
  switch (panel_.inventory()) {
    case OutputPickerPanel::Inventory::loading: return QStringLiteral("loading");
    case OutputPickerPanel::Inventory::failed: return QStringLiteral("failed");
    case OutputPickerPanel::Inventory::loaded: return QStringLiteral("loaded");
  }
  // The named states have all returned by now; this gives any other value a defined result.
  return QStringLiteral("loading");
}

// Rebuilt on each read, in the order of panel_.endpoints(). selectedIndex() counts in the same
// order, so its result can be used as an index into this list.
QVariantList OutputPickerModel::entries() const {
  QVariantList out;
  for (const auto& endpoint : panel_.endpoints()) {
    const auto entry = outputPickerEntry(context_.l10n.localizations(), endpoint, deviceId_);
    out.push_back(QVariantMap{{"selectionId", q(entry.selectionId)},
                              {"text", q(entry.text)},
                              {"accessibleText", q(entry.accessibleText)},
                              {"selectable", entry.selectable}});
  }
  return out;
}

// Turns the panel's selection into a position: with the ids a, b and c and b selected the result
// is 1. Without a listed selection, or if no endpoint has that id, it is -1.
int OutputPickerModel::selectedIndex() const {
  const auto listed = panel_.listedSelection();
  if (!listed) return -1;
  const auto& endpoints = panel_.endpoints();
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    if (endpoints[i].selectionId == *listed) return static_cast<int>(i);
  }
  return -1;
}

QString OutputPickerModel::errorText() const {
  return panel_.hasError() ? q(context_.l10n.localizations().text("hostOutputNotSaved")) : QString();
}

QString OutputPickerModel::testLabel() const {
  return q(context_.l10n.localizations().text(panel_.testing() ? "hostPlayingTest" : "hostPlayTest"));
}

QString OutputPickerModel::acknowledgeSubtitle() const {
  return q(context_.l10n.localizations().text(panel_.tested() ? "hostHeardItTested" : "hostHeardItOptional"));
}

void OutputPickerModel::select(const QString& selectionId) {
  // The id is converted to a std::string that the lambda owns, so the dispatched call does not
  // depend on the caller's QString.
  async::QtEventLoop::dispatch([this, id = selectionId.toStdString()] {
    // canChoose() is asked when the dispatched call runs, not when QML made it, because the panel
    // may have changed in between.
    if (panel_.canChoose()) panel_.select(id);
  });
}

void OutputPickerModel::runTest() {
  async::QtEventLoop::dispatch([this] { panel_.runTest(); });
}

void OutputPickerModel::acknowledge(bool heard) {
  async::QtEventLoop::dispatch([this, heard] { panel_.acknowledge(heard); });
}

void OutputPickerModel::save() {
  async::QtEventLoop::dispatch([this] { panel_.save(); });
}

void OutputPickerModel::cancel() {
  async::QtEventLoop::dispatch([this] {
    // A cancel during a save is dropped, so the page does not navigate away under a running save.
    // cancel_ may be empty, and calling an empty std::function would throw.
    if (cancel_ && !panel_.saving()) cancel_();
  });
}

void OutputPickerModel::retryInventory() {
  async::QtEventLoop::dispatch([this] {
    // This is the same provider key that endpoints_ listens to, so the fresh inventory comes back
    // through the constructor's listener and not through this call.
    context_.container.invalidate(hostOutputEndpointsProvider(std::optional<std::string>(deviceId_)));
  });
}

// --- HostOutputScreenModel ---

HostOutputScreenModel::HostOutputScreenModel(HostConsoleContext context, std::string deviceId, QObject* parent)
    : QObject(parent), context_(context), deviceId_(std::move(deviceId)), frame_(context) {
  // take() already runs inside the constructor for the current state, so a snapshot that is
  // present fills row_ and picker_ before QML reads them.
  snapshots_ = context_.container.listen(
      hostSnapshotProvider, [this](const auto&, const di::AsyncValue<HostPresentationSnapshot>& next) { take(next); },
      {.fireImmediately = true});
  connect(&context_.l10n, &widgets::QmlLocalizations::localeChanged, this, &HostOutputScreenModel::changed);
}

HostOutputScreenModel::~HostOutputScreenModel() = default;

void HostOutputScreenModel::take(const di::AsyncValue<HostPresentationSnapshot>& value) {
  const auto* snapshot = value.value();
  // A state without a value, such as loading, keeps the last snapshot, row and picker instead of
  // emptying the page.
  if (!snapshot) return;
  snapshot_ = *snapshot;
  frame_.setSnapshot(*snapshot);
  const auto* row = snapshotDevice(*snapshot, deviceId_);
  // The row is copied because the pointer leads into data this model does not own. If the player
  // is not in the snapshot, row_ becomes empty and the picker goes too.
  row_ = row ? std::optional<HostDeviceView>(*row) : std::nullopt;
  // A player that plays again loses the picker with its selection and test.
  const bool wantPicker = row_ && !row_->playing;
  // Only a change of state builds or drops the picker. If the player stays paused over three
  // snapshots, the first one creates the picker and the other two leave it, and the user's
  // selection in it, alone.
  if (wantPicker != static_cast<bool>(picker_)) {
    if (wantPicker) {
      // Used both after a save and on Cancel. Capturing this is sound because picker_ is owned by
      // this model and destroyed with it.
      auto back = [this] { context_.navigator.go(router::DevicePlayerRouteBuilder(deviceId_).channels()); };
      picker_ = std::make_unique<OutputPickerModel>(context_, deviceId_, true, back, back);
    } else {
      picker_.reset();
    }
    // Sent apart from changed() so that QML rebinds the picker object only when it was really
    // replaced.
    Q_EMIT pickerChanged();
  }
  Q_EMIT changed();
}

QString HostOutputScreenModel::text(const char* key) const { return q(context_.l10n.localizations().text(key)); }

// False until the first snapshot has arrived, so the single-player wording is the default.
bool HostOutputScreenModel::multi() const { return snapshot_ && snapshot_->usageMode == UsageMode::multi; }

QString HostOutputScreenModel::explanation() const {
  return text(multi() ? "hostOutputExplainMulti" : "hostOutputExplainSingle");
}

QString HostOutputScreenModel::currentOutputLine() const {
  return q(context_.l10n.localizations().format("hostOutputCurrent", {{"output", outputName().toStdString()}}));
}

QString HostOutputScreenModel::zoneName() const { return row_ ? q(row_->zoneName) : QString(); }
QString HostOutputScreenModel::playerName() const { return row_ ? q(row_->deviceName) : QString(); }
QString HostOutputScreenModel::outputName() const {
  return row_ ? q(hostOutputName(context_.l10n.localizations(), row_->outputLabel)) : QString();
}
// Built from the three name getters, which return empty strings while there is no row.
QString HostOutputScreenModel::bindingLabel() const {
  return q(hostBindingSummaryLabel(context_.l10n.localizations(), zoneName().toStdString(),
                                   playerName().toStdString(), outputName().toStdString()));
}
QString HostOutputScreenModel::pauseTitle() const {
  return text(multi() ? "hostPauseFirstMulti" : "hostPauseFirstSingle");
}
QString HostOutputScreenModel::pauseSubtitle() const {
  return text(multi() ? "hostPauseFirstMultiBody" : "hostPauseFirstSingleBody");
}

void HostOutputScreenModel::pause() {
  async::QtEventLoop::dispatch([this] {
    // The result is discarded. The page moves on only when a later snapshot shows the player as
    // not playing, which makes take() build the picker.
    context_.container.read(hostPresentationPortProvider)->togglePlayback(deviceId_).ignore();
  });
}

void HostOutputScreenModel::leave() {
  async::QtEventLoop::dispatch(
      [this] { context_.navigator.go(router::DevicePlayerRouteBuilder(deviceId_).channels()); });
}

}  // namespace yosk::playback_host
