/*
 * Connects HostRemoveDevice, which holds the removal's state and rules, to QML. Host snapshots go
 * to both the frame and the screen object, QML calls are dispatched to the screen object, and each
 * change comes back as one changed() signal after which the getters read the current state. Names
 * come from the subject the screen object has kept, not from the latest snapshot, so they remain
 * after the player has been removed.
 */
#include "features/playback_host/presentation/console/host_remove_device_model.h"

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"

namespace yosk::playback_host {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

HostRemoveDeviceModel::HostRemoveDeviceModel(HostConsoleContext context, std::string deviceId, QObject* parent)
    : QObject(parent), context_(context), frame_(context) {
  // Created before the subscription below, whose listener runs at once and uses screen_.
  screen_ = std::make_unique<HostRemoveDevice>(
      context_.container.read(hostPresentationPortProvider), std::move(deviceId), [this] { Q_EMIT changed(); },
      [this] {
        // Falls back to the host page if there is no earlier page to pop to.
        if (!context_.navigator.pop()) context_.navigator.go("/host");
      });
  snapshots_ = context_.container.listen(
      hostSnapshotProvider,
      [this](const auto&, const di::AsyncValue<HostPresentationSnapshot>& next) {
        const auto* snapshot = next.value();
        // States without a value are skipped, so loading stays true until the first real snapshot.
        if (!snapshot) return;
        sawSnapshot_ = true;
        frame_.setSnapshot(*snapshot);
        screen_->snapshot(*snapshot);
        // Needed besides the screen's own callback, which reports a snapshot only when it yields
        // the subject; sawSnapshot_ and with it loading may have changed without one.
        Q_EMIT changed();
      },
      {.fireImmediately = true});
  connect(&context_.l10n, &widgets::QmlLocalizations::localeChanged, this, &HostRemoveDeviceModel::changed);
}

HostRemoveDeviceModel::~HostRemoveDeviceModel() {
  // Ends the subscription first so that no snapshot can reach a destroyed screen_. Resetting
  // screen_ then also cancels the setup session through its destructor.
  snapshots_ = {};
  screen_.reset();
}

QString HostRemoveDeviceModel::step() const {
  switch (screen_->step()) {
    case RemoveStep::authenticate: return QStringLiteral("authenticate");
    case RemoveStep::review: return QStringLiteral("review");
    case RemoveStep::removing: return QStringLiteral("removing");
    case RemoveStep::pendingNetwork: return QStringLiteral("pendingNetwork");
    case RemoveStep::removed: return QStringLiteral("removed");
  }
  // Covers a value outside the named steps, which have all returned above.
  return QStringLiteral("authenticate");
}

QString HostRemoveDeviceModel::title() const {
  return q(context_.l10n.localizations().format("hostRemoveTitle", {{"name", playerName().toStdString()}}));
}
// Empty until a snapshot has contained the player; the other name getters follow the same rule.
QString HostRemoveDeviceModel::zoneName() const {
  return screen_->subject() ? q(screen_->subject()->zoneName) : QString();
}
QString HostRemoveDeviceModel::playerName() const {
  return screen_->subject() ? q(screen_->subject()->playerName) : QString();
}
QString HostRemoveDeviceModel::outputName() const {
  return screen_->subject() ? q(hostOutputName(context_.l10n.localizations(), screen_->subject()->outputLabel))
                            : QString();
}
QString HostRemoveDeviceModel::bindingLabel() const {
  return q(hostBindingSummaryLabel(context_.l10n.localizations(), zoneName().toStdString(),
                                   playerName().toStdString(), outputName().toStdString()));
}
// The null check is required, because the message lookup rethrows the pointer it is given.
QString HostRemoveDeviceModel::failureText() const {
  return screen_->failure() ? q(hostRemovalFailureMessage(context_.l10n.localizations(), screen_->failure()))
                            : QString();
}

void HostRemoveDeviceModel::signIn(const QString& email, const QString& password) {
  // Both strings are converted here and owned by the lambda, since the call may run after the
  // caller's arguments are gone.
  async::QtEventLoop::dispatch(
      [this, email = email.toStdString(), password = password.toStdString()] { screen_->signIn(email, password); });
}

void HostRemoveDeviceModel::remove() {
  async::QtEventLoop::dispatch([this] { screen_->remove(); });
}

void HostRemoveDeviceModel::cancel() {
  async::QtEventLoop::dispatch([this] { screen_->cancel(); });
}

void HostRemoveDeviceModel::openPlayerList() {
  async::QtEventLoop::dispatch([this] { context_.navigator.go("/host"); });
}

}  // namespace yosk::playback_host
