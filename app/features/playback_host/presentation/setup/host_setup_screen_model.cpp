/*
 * Connects the setup wizard's controller to its QML screen. Each controller state is stored,
 * turned into a view in the current language, flattened into Qt types and announced with one
 * changed signal. In the other direction, QML calls are dispatched on the event loop and reach the
 * controller from there; their results come back as new states. Leaving the screen is only
 * requested, through navigateRequested. Work that may outlast the model carries a shared alive
 * flag, which it must check before touching the model again.
 */
#include "features/playback_host/presentation/setup/host_setup_screen_model.h"

#include <QQmlEngine>

#include <mutex>

#include "core/async/attempt.h"
#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"

// Q_INIT_RESOURCE declares a global symbol and cannot be used inside a namespace, so this wrapper
// stands outside yosk::playback_host.
static void initHostSetupResource() { Q_INIT_RESOURCE(yosk_host_setup_qml); }

namespace yosk::playback_host {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Keeps the order of the list, because selectedLocationIndex and selectedOutputIndex are positions
// in it.
QVariantList choices(const std::vector<HostSetupChoice>& list) {
  QVariantList out;
  for (const auto& c : list) {
    out.push_back(QVariantMap{{"id", q(c.id)}, {"text", q(c.text)}, {"accessibleText", q(c.accessibleText)},
                              {"enabled", c.enabled}});
  }
  return out;
}

// Turns the optionals into values QML can bind to: a missing text becomes an empty string, and the
// read-only mode and the summary get a separate show flag. The keys are plain strings that the QML
// must spell identically, since the compiler cannot check a renamed one.
QVariantMap bodyMap(const HostSetupPageView& b) {
  QVariantMap summary;
  if (b.summary) summary = {{"zone", q(b.summary->zone)}, {"player", q(b.summary->player)}, {"output", q(b.summary->output)}};
  // Stays empty while no mode is selected. The two names are the ones selectUsageMode accepts on
  // the way back.
  QString mode;
  if (b.selectedUsageMode) mode = *b.selectedUsageMode == UsageMode::single ? "single" : "multi";
  return {
      {"credentialsIntro", q(b.credentialsIntro)},
      {"showPairingCode", b.showPairingCode},
      {"pairingCode", q(b.pairingCode)},
      {"pairingCodeAccessible", q(b.pairingCodeAccessible)},
      {"pairingStatus", q(b.pairingStatus)},
      {"showOnsite", b.showOnsite},
      {"onsiteConfirmed", b.onsiteConfirmed},
      {"showNewCode", b.showNewCode},
      {"customerLine", q(b.customerLine)},
      {"readOnlyModeTitle", q(b.readOnlyModeTitle.value_or(""))},
      {"showReadOnlyMode", b.readOnlyModeTitle.has_value()},
      {"locations", choices(b.locations)},
      {"selectedLocationIndex", b.selectedLocationIndex},
      {"locationEditable", b.locationEditable},
      {"countLine", q(b.countLine.value_or(""))},
      {"countWarning", b.countWarning},
      {"showNameField", b.showNameField},
      {"nameEditable", b.nameEditable},
      {"showFixedHint", b.showFixedHint},
      {"locationButton", q(b.locationButton)},
      {"selectedUsageMode", mode},
      {"singleEnabled", b.singleEnabled},
      {"modeWarning", q(b.modeWarning.value_or(""))},
      {"outputIntro", q(b.outputIntro)},
      {"showSummary", b.summary.has_value()},
      {"summary", summary},
      {"outputs", choices(b.outputs)},
      {"selectedOutputIndex", b.selectedOutputIndex},
      {"outputFieldEnabled", b.outputFieldEnabled},
      {"testEnabled", b.testEnabled},
      {"testLabel", q(b.testLabel)},
      {"acknowledgeEnabled", b.acknowledgeEnabled},
      {"acknowledged", b.acknowledged},
      {"acknowledgeSubtitle", q(b.acknowledgeSubtitle)},
      {"notice", q(b.notice)},
      {"modeReviewTitle", q(b.modeReviewTitle)},
      {"recoveryText", q(b.recoveryText)},
      {"recoverySpinner", b.recoverySpinner},
      {"completionButton", q(b.completionButton)},
      {"showAddPlayer", b.showAddPlayer},
  };
}

// Takes its shared pointers by value so that the coroutine frame keeps the controller and the flag
// alive across the wait, even if the model is destroyed. The model is a raw pointer, valid only
// while the flag is true.
async::Future<void> finishThenLeave(std::shared_ptr<HostSetupController> controller, std::shared_ptr<bool> alive,
                                    HostSetupScreenModel* model) {
  auto finishing = async::attempt([&] { return controller->finishSetupSession(); });
  // The outcome is not looked at, so the screen leaves even when finishing the session failed.
  co_await finishing;
  if (!*alive) co_return;
  // The destination is read after the wait, from the state the controller holds by then.
  Q_EMIT model->navigateRequested(q(hostSetupCompletedDestination(controller->current())));
}

async::Future<void> cancelThenLeave(std::shared_ptr<HostSetupController> controller, std::shared_ptr<bool> alive,
                                    HostSetupScreenModel* model) {
  auto cancelling = async::attempt([&] { return controller->cancel(); });
  auto exit = co_await cancelling;
  // The flag is checked first, since the model may have gone during the wait. A failed cancel
  // stays on the page, and value() is read only once failure is ruled out.
  if (!*alive || exit.failed()) co_return;
  // Any exit other than leaveSetup stays within the wizard, so no navigation is requested for it.
  if (exit.value() == HostSetupCancelExit::leaveSetup) Q_EMIT model->navigateRequested(QString::fromLatin1(kHostRoute));
}

}  // namespace

HostSetupScreenModel::HostSetupScreenModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                                           HostSetupPurpose purpose, QObject* parent)
    : QObject(parent), container_(container), l10n_(l10n), purpose_(purpose) {
  watching_ = container_.listen(
      hostSetupControllerProvider(purpose_),
      [this](const std::optional<HostSetupState>& previous, const HostSetupState& next) {
        // The state has to be stored before refresh, which builds the view from state_ and not
        // from the callback's argument.
        state_ = next;
        refresh();
        // An upgrade or rebuild that finished on its own leaves at once.
        if (next.upgradeFinished && !(previous && previous->upgradeFinished)) {
          // Runs only when upgradeFinished turns true, or is already true with no previous state.
          // Later states that still carry the flag do not request the navigation again.
          async::detach(finishThenLeave(controller(), alive_, this));
        }
      },
      {.fireImmediately = true});
  // A language change brings no new controller state, so the texts are rebuilt from the stored
  // one.
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this, [this] { refresh(); });
}

// Coroutines still waiting share this flag and stop before using the destroyed model.
HostSetupScreenModel::~HostSetupScreenModel() { *alive_ = false; }

std::shared_ptr<HostSetupController> HostSetupScreenModel::controller() const {
  return container_.read(hostSetupControllerProvider(purpose_).notifier());
}

// Does nothing until a first state has arrived. view_ and body_ are both replaced before the
// signal, so a binding never reads a new frame with an old body.
void HostSetupScreenModel::refresh() {
  if (!state_) return;
  view_ = presentHostSetup(*state_, l10n_.localizations());
  body_ = bodyMap(view_.body);
  Q_EMIT changed();
}

QString HostSetupScreenModel::page() const {
  // Indexed by the enum's numeric value, so the names must keep the order of HostSetupPage:
  // recovery is 8 and picks the ninth entry. A new page needs its name at the same position, or
  // later pages get the wrong one or read past the end.
  static const char* const kPages[] = {"welcome", "credentials", "pairing",  "location", "modeChange",
                                       "output",  "review",      "modeReview", "recovery", "completion"};
  return QString::fromLatin1(kPages[static_cast<int>(view_.page)]);
}

QStringList HostSetupScreenModel::progressLabels() const {
  QStringList out;
  for (const auto& label : view_.progress.labels) out.push_back(q(label));
  return out;
}

void HostSetupScreenModel::signIn() {
  async::QtEventLoop::dispatch([this] { controller()->beginAccountAuthentication(); });
}

void HostSetupScreenModel::pairWithCode() {
  // Controller calls that return a future are detached, because QML does not wait for them;
  // progress shows up as new states.
  async::QtEventLoop::dispatch([this] { async::detach(controller()->beginPairing()); });
}

void HostSetupScreenModel::setUpMultiple() {
  async::QtEventLoop::dispatch([this] { controller()->beginMultiDeviceAuthentication(); });
}

void HostSetupScreenModel::submitCredentials(const QString& email, const QString& password) {
  // Both texts are copied into the closure as std::string, because the references belong to the
  // caller and may not outlast the call.
  async::QtEventLoop::dispatch([this, email = email.toStdString(), password = password.toStdString()] {
    async::detach(controller()->authenticate(email, password));
  });
}

void HostSetupScreenModel::confirmOnsite(bool confirmed) {
  async::QtEventLoop::dispatch([this, confirmed] { controller()->confirmPairingOnsite(confirmed); });
}

void HostSetupScreenModel::selectLocation(const QString& locationId) {
  async::QtEventLoop::dispatch([this, id = locationId.toStdString()] { controller()->selectLocation(id); });
}

void HostSetupScreenModel::continueLocation(const QString& typedName) {
  async::QtEventLoop::dispatch([this, name = typedName.toStdString()] {
    // The location page's button is not the frame's primary action, so primaryEnabled does not
    // cover it. Checking busy when the closure runs ignores a second press while the first is
    // still being handled.
    if (state_ && state_->busy) return;
    async::detach(controller()->continueLocation(name));
  });
}

void HostSetupScreenModel::selectUsageMode(const QString& mode) {
  // Any text other than "single", including an empty one, counts as multi.
  const auto chosen = mode == QLatin1String("single") ? UsageMode::single : UsageMode::multi;
  async::QtEventLoop::dispatch([this, chosen] { controller()->selectUsageMode(chosen); });
}

void HostSetupScreenModel::selectOutput(const QString& selectionId) {
  async::QtEventLoop::dispatch([this, id = selectionId.toStdString()] { controller()->selectEndpoint(id); });
}

void HostSetupScreenModel::runListenTest() {
  async::QtEventLoop::dispatch([this] { async::detach(controller()->runListenTest()); });
}

void HostSetupScreenModel::acknowledgeListenTest(bool heard) {
  async::QtEventLoop::dispatch([this, heard] { controller()->acknowledgeListenTest(heard); });
}

void HostSetupScreenModel::primary() {
  async::QtEventLoop::dispatch([this] {
    // The check uses the view as it is when the closure runs, so a press on a button that has
    // since been disabled does nothing. The action is read from that same view and not passed in
    // by QML.
    if (!view_.primaryEnabled) return;
    auto c = controller();
    switch (view_.primaryAction) {
      case HostSetupPrimaryAction::continuePairing:
        c->continuePairing();
        break;
      case HostSetupPrimaryAction::reviewModeChange:
        c->reviewModeChange();
        break;
      case HostSetupPrimaryAction::reviewSetup:
        c->reviewSetup();
        break;
      case HostSetupPrimaryAction::commitSetup:
        async::detach(c->commitSetup());
        break;
      case HostSetupPrimaryAction::commitModeChange:
        async::detach(c->commitModeChange());
        break;
      case HostSetupPrimaryAction::recover:
        async::detach(c->recover());
        break;
      case HostSetupPrimaryAction::none:
        break;
    }
  });
}

void HostSetupScreenModel::back() {
  async::QtEventLoop::dispatch([this] {
    if (view_.backEnabled) controller()->back();
  });
}

void HostSetupScreenModel::cancel() {
  async::QtEventLoop::dispatch([this] {
    if (!view_.cancelEnabled) return;
    // On the completion page there is nothing left to undo, so cancelling finishes the session and
    // opens the result; elsewhere the controller decides whether the setup is left.
    if (view_.cancelOpensDestination) {
      async::detach(finishThenLeave(controller(), alive_, this));
    } else {
      async::detach(cancelThenLeave(controller(), alive_, this));
    }
  });
}

void HostSetupScreenModel::openDestination() {
  // Takes the same exit as cancelling on the completion page, but without consulting the view's
  // enabled flags.
  async::QtEventLoop::dispatch([this] { async::detach(finishThenLeave(controller(), alive_, this)); });
}

void HostSetupScreenModel::addPlayer() {
  // The screen that opens builds a controller of its own: this one goes with this model.
  Q_EMIT navigateRequested(QString::fromLatin1(kHostAddDeviceRoute));
}

void installHostSetupQml(QQmlEngine& engine) {
  // The resource is registered once per process, however many engines are set up, while the shared
  // QML is installed on each engine passed in.
  static std::once_flag once;
  std::call_once(once, [] { initHostSetupResource(); });
  widgets::installYoskQml(engine);
}

}  // namespace yosk::playback_host
