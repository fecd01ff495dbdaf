/*
 * Turns router locations and host snapshots into the state the QML shell binds to. Both inputs
 * meet in refreshRuntime(): a new location first recomputes page_ and content_, while a new
 * snapshot goes straight there. It then chooses the runtime surface, rebuilds the player's models
 * if the container changed, and remounts the page model. page_ is where the router stands and
 * content_ is what gets drawn; they part only while the player page is open. During such updates a
 * shell, picker or page model is moved out of its member, a signal is sent, and only then is it
 * destroyed.
 */
#include "features/shell/presentation/app_root_model.h"

#include "core/async/future.h"
#include "core/async/qt_event_loop.h"
#include "core/router/app_location.h"
#include "core/router/device_player_route_builder.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/update_banner_model.h"
#include "features/playback_host/presentation/console/host_output_models.h"
#include "features/playback_host/presentation/port/host_presentation_port.h"
#include "features/player/presentation/routes/player_routes.h"

namespace yosk::shell {

namespace ph = playback_host;
using router::AppRouteId;

AppRootModel::AppRootModel(di::ProviderContainer& host, widgets::QmlLocalizations& l10n,
                           update::UrlLauncher& launcher, PlayerModelsFactory playerModels, ShellPageTable pages,
                           PlayerShellChildrenFactory shellChildren, QObject* parent)
    : QObject(parent),
      host_(host),
      l10n_(l10n),
      playerModels_(std::move(playerModels)),
      shellChildren_(std::move(shellChildren)),
      pages_(std::move(pages)) {
  // The default factory keeps the launcher's address, so the launcher must outlive this model;
  // AppRoot ensures that by declaring launcher_ before model_.
  if (!shellChildren_) {
    shellChildren_ = [launcher = &launcher](di::ProviderContainer& container, std::optional<std::string> name) {
      return makePlayerShellChildren(container, std::move(name), launcher);
    };
  }
  // The empty listener only holds a subscription to the router provider for the model's lifetime;
  // the value itself comes from the read that follows.
  routerKept_ = host_.listen(appRouterProvider, [](const auto&, const auto&) {});
  router_ = host_.read(appRouterProvider);
  // Must exist before the exit question, which takes a reference to it, and before the first
  // refreshRuntime(), which may hand it to page models and the output picker.
  navigator_ = std::make_unique<RouterConsoleNavigator>(*router_);
  exitQuestion_ = std::make_unique<ph::HostFrameModel>(ph::HostConsoleContext{host_, *navigator_, l10n_});
  locations_ = router_->locations().listen([this](const std::string&) { onLocation(); });
  snapshots_ = host_.listen(ph::hostSnapshotProvider, [this](const auto&, const auto&) { refreshRuntime(); });
  // Made before the first refreshRuntime(), because that call may build a shell and pass it this
  // banner's pointer.
  updateBanner_ = std::make_unique<widgets::UpdateBannerModel>(host_, launcher, l10n_);
  // outputLabel() falls back to a localized text, so a language change has to make QML read the
  // runtime properties again.
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this, &AppRootModel::runtimeChanged);
  // Sets up the first state without waiting for either listener to fire. The order matters:
  // followContent() reads page_, and refreshRuntime() reads both page_ and content_.
  page_ = shellPageOf(router_->location());
  followContent();
  refreshRuntime();
}

// alive_ is shared with the completion of a pending retry(), which may run after this object is
// gone and checks the flag before touching it.
AppRootModel::~AppRootModel() {
  *alive_ = false;
  // The models go before the container they read.
  pageModel_.reset();
  // The shell was given updateBanner_'s pointer, yet updateBanner_ is declared later and would be
  // destroyed first by default. The explicit reset reverses that.
  shell_.reset();
  player_.reset();
  outputPicker_.reset();
  exitQuestion_.reset();
}

bool RouterConsoleNavigator::pop() {
  if (!router_.canPop()) return false;
  router_.pop();
  return true;
}

// The question is judged on the snapshot passed in, not on snapshot_, so it has to be set before
// asking.
async::Future<bool> AppRootModel::confirmExit(const ph::HostPresentationSnapshot& snapshot) {
  exitQuestion_->setSnapshot(snapshot);
  return exitQuestion_->confirmExit();
}

void AppRootModel::onLocation() {
  page_ = shellPageOf(router_->location());
  followContent();
  refreshRuntime();
  // Needed even though remountPage() may already have signalled: when the player page opens over
  // the same shell page, the page model is kept and only this signal reports playerPageOpen.
  Q_EMIT locationChanged();
}

// With the player page of device A open over a branch page of A, content_ stays that branch page,
// so remountPage() sees an unchanged location and keeps its model. If the page below belongs to
// device B, has no branch or does not exist, content_ is empty and contentLocation_ is "".
void AppRootModel::followContent() {
  content_ = page_;
  contentLocation_ = router_->location();
  if (!playerPageOpen()) return;
  content_.reset();
  contentLocation_.clear();
  const auto below = router_->below();
  if (!below) return;
  auto under = shellPageOf(*below);
  if (under && under->branch && under->deviceId == page_->deviceId) {
    content_ = under;
    contentLocation_ = *below;
  }
}

void AppRootModel::refreshRuntime() {
  const auto state = host_.read(ph::hostSnapshotProvider);
  // When the provider has no value, the last snapshot stays in use instead of being cleared.
  if (const auto* value = state.value()) snapshot_ = *value;
  // Outside the player scope the surface remains the wait, which carries no container. Going from
  // a player's page to its output page therefore drops the player's models below.
  DeviceRuntimeSurface next = DeviceRuntimeShowWait{};
  if (inPlayerScope()) next = deviceRuntimeSurfaceOf(snapshot_ ? &*snapshot_ : nullptr, *page_->deviceId);
  // A retry's busy flag belongs to the failure surface it was pressed on.
  if (!std::holds_alternative<DeviceRuntimeShowSingleFailure>(next)) busy_ = false;
  // Points into next, so the container is copied out here, before next is moved into surface_.
  auto running = std::get_if<DeviceRuntimeShowPages>(&next);
  std::shared_ptr<di::ProviderContainer> container = running ? running->container : nullptr;
  // Containers are compared by identity: a new snapshot with the same running container leaves the
  // player, shell and page models in place.
  if (container != playerContainer_) {
    // The pages switch to a replaced runtime's container; the old models go first.
    dropPageModel();
    pageModelFor_.clear();
    if (shell_) {
      // QML lets go of the old shell before it goes.
      auto leaving = std::move(shell_);
      Q_EMIT runtimeChanged();
      leaving.reset();
    }
    // Goes before playerContainer_ is overwritten, since that assignment may release the last
    // reference to the container the models read.
    player_.reset();
    playerContainer_ = container;
    if (playerContainer_ && playerModels_) player_ = playerModels_(*playerContainer_, nullptr);
    if (playerContainer_) {
      // The playback-issue banner names the player only in multi usage mode.
      std::optional<std::string> name;
      if (const auto* at = currentRow(); at && multiMode()) name = at->deviceName;
      shell_ = std::make_unique<PlayerShellModel>(*playerContainer_, l10n_, updateBanner_.get(),
                                                  shellChildren_(*playerContainer_, std::move(name)));
    }
  }
  // Stored before the next two calls because refreshOutputPicker() decides from surface_.
  surface_ = std::move(next);
  refreshOutputPicker();
  remountPage();
  Q_EMIT runtimeChanged();
}

// A page model is identified by its location and container together. The same location over a
// replaced container gets a new model, and so does another location over the same container.
void AppRootModel::remountPage() {
  const std::string at = contentLocation_;
  di::ProviderContainer* container = playerContainer_.get();
  if (pageModel_ && at == pageModelFor_ && container == pageModelContainer_) return;
  dropPageModel();
  pageModelFor_ = at;
  pageModelContainer_ = container;
  if (!content_) return;
  const auto found = pages_.find(content_->route);
  // A player's page is made only while its runtime runs.
  if (found == pages_.end() || !found->second.model || (inPlayerScope() && !container)) return;
  pageModel_ = found->second.model(ShellPageContext{at, container, router_.get(), &host_, navigator_.get()});
  // Set before the signal, because pageProperties() reads the model and its property name
  // together.
  pageModelProperty_ = found->second.property;
  Q_EMIT locationChanged();
}

// While the signal runs pageModel_ is already null, so pageModel() returns null, pageProperties()
// is empty and pageSource() is empty for a route that needs a model.
void AppRootModel::dropPageModel() {
  if (!pageModel_) return;
  // The page lets go of its model before the model goes.
  auto leaving = std::move(pageModel_);
  Q_EMIT locationChanged();
  leaving.reset();
}

// Judged by page_ rather than content_, so the runtime scope holds while the player page covers
// the shell, even with no page below it.
bool AppRootModel::inPlayerScope() const {
  return page_ && page_->deviceId && page_->route != AppRouteId::deviceOutput &&
         page_->route != AppRouteId::deviceRemove;
}

QVariantMap AppRootModel::pageProperties() const {
  QVariantMap properties;
  if (!pageModel_) return properties;
  if (!pageModelProperty_.isEmpty()) {
    properties.insert(pageModelProperty_, QVariant::fromValue<QObject*>(pageModel_.get()));
    return properties;
  }
  // Only properties set at run time are listed here; those declared with Q_PROPERTY are not, so a
  // model mounted this way must publish its parts as dynamic properties.
  for (const QByteArray& name : pageModel_->dynamicPropertyNames())
    properties.insert(QString::fromUtf8(name), pageModel_->property(name.constData()));
  return properties;
}

// The pointer refers into snapshot_ and is valid only until the next snapshot is stored, so use it
// at once and do not keep it. Null when there is no snapshot, no device on the page or no matching
// row.
const ph::HostDeviceView* AppRootModel::currentRow() const {
  if (!snapshot_ || !page_ || !page_->deviceId) return nullptr;
  for (const auto& row : snapshot_->rows) {
    if (row.deviceId == *page_->deviceId) return &row;
  }
  return nullptr;
}

QString AppRootModel::location() const { return QString::fromStdString(router_->location()); }
QString AppRootModel::pageTitleKey() const {
  return content_ ? QString::fromUtf8(content_->titleKey.data(), static_cast<int>(content_->titleKey.size()))
                  : QStringLiteral("pagePlayers");
}
QUrl AppRootModel::pageSource() const {
  if (!content_) return {};
  const auto found = pages_.find(content_->route);
  // A route whose model could not be made yet, such as a player's page without a running
  // container, yields an empty URL, so its component is never offered without its model.
  if (found == pages_.end() || (found->second.model && !pageModel_)) return {};
  return found->second.component;
}
bool AppRootModel::inPlayer() const { return inPlayerScope(); }
bool AppRootModel::inShell() const { return content_ && content_->branch.has_value(); }
int AppRootModel::branch() const { return content_ && content_->branch ? *content_->branch : -1; }
bool AppRootModel::playerPageOpen() const { return page_ && page_->route == AppRouteId::playerPage; }
bool AppRootModel::canGoBack() const { return router_->canPop(); }

QVariantList AppRootModel::destinations() const {
  QVariantList list;
  for (const auto& d : shellDestinations()) {
    list.append(QVariantMap{{"icon", QString::fromUtf8(d.icon.data(), static_cast<int>(d.icon.size()))},
                            {"selectedIcon", QString::fromUtf8(d.selectedIcon.data(), static_cast<int>(d.selectedIcon.size()))},
                            {"labelKey", QString::fromUtf8(d.labelKey.data(), static_cast<int>(d.labelKey.size()))}});
  }
  return list;
}

QString AppRootModel::runtimeState() const {
  return std::visit(
      [](const auto& s) -> QString {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, DeviceRuntimeShowPages>) return QStringLiteral("pages");
        if constexpr (std::is_same_v<S, DeviceRuntimeShowWait>) return QStringLiteral("wait");
        if constexpr (std::is_same_v<S, DeviceRuntimeShowSingleFailure>) return QStringLiteral("singleFailure");
        // Catches every remaining alternative; a new one added to DeviceRuntimeSurface would also
        // report this state until it gets its own branch.
        return QStringLiteral("multiUnavailable");
      },
      surface_);
}

bool AppRootModel::multiMode() const { return snapshot_ && snapshot_->usageMode == ph::UsageMode::multi; }

bool AppRootModel::failureConcernsOutput() const {
  const auto* failure = std::get_if<DeviceRuntimeShowSingleFailure>(&surface_);
  return failure && failure->concernsOutput;
}

// Also returns a key when nothing has failed, so it means something only while runtimeState()
// names a failure.
QString AppRootModel::failureMessageKey() const {
  if (std::holds_alternative<DeviceRuntimeShowMultiUnavailable>(surface_)) return QStringLiteral("runtimeUnavailable");
  return QString::fromUtf8(runtimeFailureMessageKey(failureConcernsOutput()));
}

bool AppRootModel::failureShowsDetail() const {
  const auto* failure = std::get_if<DeviceRuntimeShowSingleFailure>(&surface_);
  return failure && runtimeFailureShowsDetail(failure->recoveryFailed, busy_);
}

QString AppRootModel::zoneName() const {
  const auto* row = currentRow();
  return row ? QString::fromStdString(row->zoneName) : QString();
}
QString AppRootModel::playerName() const {
  const auto* row = currentRow();
  return row ? QString::fromStdString(row->deviceName) : QString();
}
QString AppRootModel::outputLabel() const {
  const auto* row = currentRow();
  if (row && row->outputLabel) return QString::fromStdString(*row->outputLabel);
  return QString::fromStdString(l10n_.localizations().text("shellNoOutputBound"));
}

QObject* AppRootModel::shell() const { return shell_.get(); }
QObject* AppRootModel::outputPicker() const { return outputPicker_.get(); }

// A picker survives repeated snapshots for the same device. If the failure moves from device A to
// B, A's picker is dropped and one for B is made in the same call. The new picker is not announced
// here: both callers emit runtimeChanged afterwards.
void AppRootModel::refreshOutputPicker() {
  const auto* failure = std::get_if<DeviceRuntimeShowSingleFailure>(&surface_);
  const bool wanted = failure && failure->concernsOutput && page_ && page_->deviceId;
  const std::string deviceId = wanted ? *page_->deviceId : std::string();
  if (outputPicker_ && (!wanted || deviceId != outputPickerFor_)) {
    auto leaving = std::move(outputPicker_);
    Q_EMIT runtimeChanged();
    leaving.reset();
  }
  if (wanted && !outputPicker_) {
    outputPickerFor_ = deviceId;
    // After a save the next snapshot shows the outcome; the surface does nothing itself.
    outputPicker_ = std::make_unique<ph::OutputPickerModel>(ph::HostConsoleContext{host_, *navigator_, l10n_},
                                                            deviceId, !busy_, [] {}, nullptr);
  }
  // Blocks saving while a retry is under way, on a kept picker as well as a new one.
  if (outputPicker_) outputPicker_->setSaveAllowed(!busy_);
}

QObject* AppRootModel::updateBanner() const { return updateBanner_.get(); }

QVariantMap AppRootModel::layoutFor(double width) const {
  const auto layout = shellLayoutOf(width);
  return {{"wide", layout.wide}, {"railExtended", layout.railExtended}, {"wordmarkWidth", layout.wordmarkWidth}};
}

void AppRootModel::selectBranch(int index) {
  async::QtEventLoop::dispatch([this, index] {
    // The page is checked when the dispatched call runs, not when QML made it; without a player
    // there is no branch to go to.
    if (page_ && page_->deviceId) router_->go(branchLocation(*page_->deviceId, index));
  });
}

void AppRootModel::go(const QString& uri) {
  async::QtEventLoop::dispatch([this, uri = uri.toStdString()] { router_->go(uri); });
}

void AppRootModel::back() {
  async::QtEventLoop::dispatch([this] {
    if (router_->canPop()) router_->pop();
  });
}

namespace {

// openPlayer's view of the router: the current path with its parameters.
class RouterRouteNavigator final : public player::RouteNavigator {
 public:
  explicit RouterRouteNavigator(AppRouter& router) : router_(router) {}
  player::RouteLocation location() const override {
    player::RouteLocation at;
    at.path = router::AppLocation::parse(router_.location()).path;
    // For a path that matches no route, the parameters stay empty and only the path is reported.
    if (const auto match = router::matchAppRoute(at.path)) {
      for (const auto& [name, value] : match->parameters) at.pathParameters.emplace(name, value);
    }
    return at;
  }
  void push(const std::string& path) override { router_.push(path); }

 private:
  AppRouter& router_;
};

}  // namespace

void AppRootModel::openPlayer() {
  async::QtEventLoop::dispatch([this] {
    // Lives only for this call, so player::openPlayer() must not keep a reference to it.
    RouterRouteNavigator navigator(*router_);
    player::openPlayer(navigator);
  });
}

void AppRootModel::closePlayer() {
  async::QtEventLoop::dispatch([this] {
    // A second close arriving after the first has left the player page does nothing, instead of
    // popping the shell page as well.
    if (!playerPageOpen()) return;
    if (router_->canPop()) return router_->pop();
    router_->go(branchLocation(*page_->deviceId, 0));
  });
}

void AppRootModel::backToPlayerList() {
  async::QtEventLoop::dispatch([this] { router_->go("/host?showRoster=true"); });
}

void AppRootModel::openComputerSettings() {
  async::QtEventLoop::dispatch([this] { router_->push("/host/settings"); });
}

void AppRootModel::retry() {
  async::QtEventLoop::dispatch([this] {
    const auto* failure = std::get_if<DeviceRuntimeShowSingleFailure>(&surface_);
    // A second press during a running retry is ignored, as is one arriving after the failure
    // surface has gone.
    if (busy_ || !failure || !page_ || !page_->deviceId) return;
    busy_ = true;
    refreshOutputPicker();
    Q_EMIT runtimeChanged();
    auto alive = alive_;
    auto done = [this, alive] {
      // The flag is tested first, since busy_ may no longer exist. busy_ may already be false
      // because refreshRuntime() clears it once the single failure is replaced by another surface.
      if (!*alive || !busy_) return;
      busy_ = false;
      refreshOutputPicker();
      Q_EMIT runtimeChanged();
    };
    // A throw before the future exists ends in the same done() as a finished retry, so busy_ does
    // not stay set. On the future, catchError comes before then for the same reason: done also
    // runs after a failure.
    try {
      auto port = host_.read(ph::hostPresentationPortProvider);
      // The outcome shows through the next snapshot; a failure is not the page's to report.
      async::detach(port->retryBoundOutput(*page_->deviceId).catchError([](std::exception_ptr) {}).then(done));
    } catch (...) {
      done();
    }
  });
}

}  // namespace yosk::shell
