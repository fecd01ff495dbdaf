/*
 * Backs the host console's QML with three models: the frame with its exit question, the list of
 * players, and the overview that owns one of each. The overview listens to the host snapshot
 * provider, hands each good snapshot to the frame and passes the filtered rows to the list.
 * Display texts are mostly built when they are read, so a change of language needs only a signal.
 * User actions go through the event loop's dispatch, and where they depend on a row or a question
 * they look it up again when they run. Results that arrive later check a shared alive flag before
 * touching the list model.
 */
#include "features/playback_host/presentation/console/host_console_models.h"

#include <algorithm>

#include "core/async/qt_event_loop.h"
#include "core/router/device_player_route_builder.h"
#include "core/widgets/qml_localizations.h"

namespace yosk::playback_host {
namespace {

// fromStdString reads the bytes as UTF-8, so the strings passed here must be in that encoding.
QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// --- HostFrameModel ---

HostFrameModel::HostFrameModel(HostConsoleContext context, QObject* parent) : QObject(parent), context_(context) {
  // The getters take their texts from the current localizations, so signalling a change is enough
  // to make bindings read them again.
  connect(&context_.l10n, &widgets::QmlLocalizations::localeChanged, this, &HostFrameModel::changed);
}

// Stops listening first, so no snapshot can reach a half-destroyed model. An open exit question is
// then answered with false, which ends the wait of whoever holds the future and keeps exitApp()
// from requesting an exit.
HostFrameModel::~HostFrameModel() {
  snapshots_ = {};
  *alive_ = false;
  if (answer_) answer_->complete(false);
}

void HostFrameModel::setSnapshot(const HostPresentationSnapshot& snapshot) {
  snapshot_ = snapshot;
  Q_EMIT changed();
}

// For a frame used on its own; the overview pushes snapshots through setSnapshot() instead.
void HostFrameModel::followSnapshots() {
  snapshots_ = context_.container.listen(
      hostSnapshotProvider,
      [this](const auto&, const di::AsyncValue<HostPresentationSnapshot>& next) {
        // Loading or failed states without a value are passed over, so the frame keeps showing the
        // last snapshot it had.
        if (const auto* snapshot = next.value()) setSnapshot(*snapshot);
      },
      {.fireImmediately = true});
}

QString HostFrameModel::subtitle() const {
  return q(context_.l10n.localizations().format("hostFrameSubtitle", {{"hostName", snapshot_.hostName}}));
}
// This and the following exit getters return empty values while no question is open.
QString HostFrameModel::exitTitle() const { return question_ ? q(question_->title) : QString(); }
QString HostFrameModel::exitBody() const { return question_ ? q(question_->body) : QString(); }
QStringList HostFrameModel::exitPlayers() const {
  QStringList lines;
  if (question_) {
    for (const auto& line : question_->playerLines) lines << q(line);
  }
  return lines;
}
QString HostFrameModel::exitKeepOpen() const { return question_ ? q(question_->keepOpen) : QString(); }
QString HostFrameModel::exitConfirm() const { return question_ ? q(question_->confirm) : QString(); }

// Resolves to true when the app may close. With no question to ask it does so at once and shows
// nothing. Otherwise the question is built from the current snapshot and the future waits for
// answerExit().
async::Future<bool> HostFrameModel::confirmExit() {
  // A second request while the question is open shares the same answer; emplacing a new promise
  // would leave the first caller waiting on a lost one.
  if (answer_) return answer_->future();
  question_ = hostExitConfirmation(context_.l10n.localizations(), snapshot_);
  if (!question_) return async::Future<bool>::value(true);
  answer_.emplace();
  Q_EMIT changed();
  return answer_->future();
}

void HostFrameModel::openSettings() {
  async::QtEventLoop::dispatch([this] { context_.navigator.go("/host/settings"); });
}

void HostFrameModel::exitApp() {
  async::QtEventLoop::dispatch([this] {
    auto port = context_.container.read(hostPresentationPortProvider);
    confirmExit()
        .then([port](bool exit) -> async::Future<void> {
          if (!exit) return async::Future<void>::value();
          return port->requestExit();
        })
        .ignore();
  });
}

void HostFrameModel::answerExit(bool exit) {
  async::QtEventLoop::dispatch([this, exit] {
    // A second answer, such as a double click, finds no promise and does nothing.
    if (!answer_) return;
    // Takes the promise out and clears both members before completing it, so code that runs on
    // completion sees no open question. The reset is needed because moving from the value leaves
    // the optional engaged, and confirmExit() would then return the future of a moved-from
    // promise.
    auto answer = std::move(*answer_);
    answer_.reset();
    question_.reset();
    Q_EMIT changed();
    answer.complete(exit);
  });
}

// --- HostDeviceListModel ---

HostDeviceListModel::HostDeviceListModel(HostConsoleContext context, QObject* parent)
    : QAbstractListModel(parent), context_(context) {}

// Pending run() and open() callbacks hold their own copy of this flag and read it before they use
// the model.
HostDeviceListModel::~HostDeviceListModel() { *alive_ = false; }

void HostDeviceListModel::setRows(std::vector<HostDeviceView> rows, bool filtered) {
  // The same players in the same order (every snapshot while they play):
  // only the rows that changed are redrawn. A reset would make the view
  // build every row's delegate again at each player's change of track.
  const bool samePlayers = std::equal(rows.begin(), rows.end(), rows_.begin(), rows_.end(),
                                      [](const auto& a, const auto& b) { return a.deviceId == b.deviceId; });
  // A player added, removed or moved takes this path. The filter flag changes inside the reset, so
  // a view that reads emptyText() afterwards gets rows and flag that belong together.
  if (!samePlayers) {
    beginResetModel();
    rows_ = std::move(rows);
    filtered_ = filtered;
    endResetModel();
    Q_EMIT changed();
    return;
  }
  // Equal ids in equal order also mean equal sizes, so the index is valid in both vectors. If only
  // the second of three players changes track, one dataChanged goes out, for row 1.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == rows_[i]) continue;
    rows_[i] = std::move(rows[i]);
    const auto at = index(static_cast<int>(i));
    Q_EMIT dataChanged(at, at);
  }
  // Needed when the rows stay the same but the search does not: an empty list that stays empty
  // still has to switch its empty text.
  if (filtered != filtered_) {
    filtered_ = filtered;
    Q_EMIT changed();
  }
}

void HostDeviceListModel::retranslate() {
  // The rows hold no translated text; dataChanged without a role list makes the view ask for all
  // roles again. The guard avoids index(-1) on an empty list.
  if (!rows_.empty()) Q_EMIT dataChanged(index(0), index(count() - 1));
  Q_EMIT changed();
}

int HostDeviceListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent is one of the rows, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HostDeviceListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
  const auto& l10n = context_.l10n.localizations();
  const auto& row = rows_[static_cast<std::size_t>(index.row())];
  const auto texts = hostDeviceRowTexts(l10n, row);
  // The true asks for the inline layout's controls. Only the stacked change-output role needs the
  // other layout, so it makes its own call below.
  const auto inlineControls = hostDeviceControls(l10n, row, true);
  switch (role) {
    case DeviceIdRole: return q(row.deviceId);
    case NameRole: return q(row.deviceName);
    case LocationRole: return q(texts.location);
    case OutputRole: return q(texts.output);
    case OutputHintRole: return q(texts.outputHint);
    case ContentRole: return q(texts.content);
    case VolumeRole: return q(texts.volume);
    case StatusRole: return q(texts.status);
    case ProblemRole: return texts.problem;
    case AccessibleRole: return q(texts.accessibleLabel);
    case StackedOutputRole: return q(texts.stackedOutput);
    case StackedContentRole: return q(texts.stackedContent);
    case RetryOutputRole: return inlineControls.retryOutput;
    case ChangeOutputInlineRole: return inlineControls.changeOutputIcon;
    case ChangeOutputStackedRole: return hostDeviceControls(l10n, row, false).changeOutputIcon;
    case TransportLabelRole: return q(inlineControls.transport.label);
    case TransportPlayingRole: return inlineControls.transport.playing;
    case TransportEnabledRole: return inlineControls.transport.enabled;
    case TransportTooltipRole: return q(inlineControls.transport.tooltip);
    case TransportAccessibleRole: return q(inlineControls.transport.accessibleLabel);
    case MenuOffersChangeRole: return inlineControls.menuOffersChangeOutput;
    case MenuTooltipRole: return q(inlineControls.menuTooltip);
    case OpenRole: return inlineControls.open;
    default: return {};
  }
}

// These names are what QML delegates bind to, so renaming one here breaks its delegate without a
// C++ error. OpenRole appears there as openAllowed.
QHash<int, QByteArray> HostDeviceListModel::roleNames() const {
  return {{DeviceIdRole, "deviceId"},
          {NameRole, "name"},
          {LocationRole, "location"},
          {OutputRole, "output"},
          {OutputHintRole, "outputHint"},
          {ContentRole, "content"},
          {VolumeRole, "volume"},
          {StatusRole, "status"},
          {ProblemRole, "problem"},
          {AccessibleRole, "accessibleLabel"},
          {StackedOutputRole, "stackedOutput"},
          {StackedContentRole, "stackedContent"},
          {RetryOutputRole, "retryOutput"},
          {ChangeOutputInlineRole, "changeOutputInline"},
          {ChangeOutputStackedRole, "changeOutputStacked"},
          {TransportLabelRole, "transportLabel"},
          {TransportPlayingRole, "transportPlaying"},
          {TransportEnabledRole, "transportEnabled"},
          {TransportTooltipRole, "transportTooltip"},
          {TransportAccessibleRole, "transportAccessible"},
          {MenuOffersChangeRole, "menuOffersChange"},
          {MenuTooltipRole, "menuTooltip"},
          {OpenRole, "openAllowed"}};
}

QString HostDeviceListModel::emptyText() const {
  return q(hostDeviceListEmptyText(context_.l10n.localizations(), filtered_));
}

// The pointer leads into rows_ and is good only until the next setRows(). Callers use it at once;
// asynchronous callbacks keep the id and look the row up again. Null means the player is no longer
// listed.
const HostDeviceView* HostDeviceListModel::row(const std::string& deviceId) const {
  for (const auto& r : rows_) {
    if (r.deviceId == deviceId) return &r;
  }
  return nullptr;
}

// Runs one player action and turns its outcome into a bool: true for success, false for failure.
// The returned future carries no error, so callers may chain on it or ignore it.
async::Future<bool> HostDeviceListModel::run(const std::string& deviceId,
                                             std::function<async::Future<void>()> action) {
  async::Promise<bool> result;
  async::futureOf(std::move(action)).onComplete([this, alive = alive_, deviceId, result](const async::Future<void>& done) {
    const bool failed = done.hasError();
    // The order matters: alive is tested before row() touches the model. A failure for a player
    // that has since left the list is not announced.
    if (failed && *alive && row(deviceId)) {
      Q_EMIT actionFailed(q(context_.l10n.localizations().text("hostActionFailed")));
    }
    // Completed even when the model is gone, so whoever waits on the result is released.
    result.complete(!failed);
  });
  return result.future();
}

void HostDeviceListModel::retryOutput(const QString& deviceId) {
  async::QtEventLoop::dispatch([this, id = deviceId.toStdString()] {
    auto port = context_.container.read(hostPresentationPortProvider);
    run(id, [port, id] { return port->retryBoundOutput(id); }).ignore();
  });
}

void HostDeviceListModel::changeOutput(const QString& deviceId) {
  async::QtEventLoop::dispatch(
      [this, id = deviceId.toStdString()] { context_.navigator.push(router::DevicePlayerRouteBuilder(id).output()); });
}

void HostDeviceListModel::removePlayer(const QString& deviceId) {
  async::QtEventLoop::dispatch(
      [this, id = deviceId.toStdString()] { context_.navigator.push(router::DevicePlayerRouteBuilder(id).remove()); });
}

void HostDeviceListModel::transport(const QString& deviceId) {
  async::QtEventLoop::dispatch([this, id = deviceId.toStdString()] {
    // Works out the button again from the current row, because the state may have changed since
    // the view drew it. A click on a button that is now disabled, or on a player now gone, does
    // nothing.
    const auto* shown = row(id);
    if (!shown) return;
    const auto button = hostTransportButton(context_.l10n.localizations(), *shown);
    if (!button.enabled) return;
    auto port = context_.container.read(hostPresentationPortProvider);
    // Copies the choice into a bool, so the action below depends neither on the row pointer nor on
    // the button.
    const bool retry = button.action == HostTransportAction::retryBoundOutput;
    run(id, [port, id, retry] { return retry ? port->retryBoundOutput(id) : port->togglePlayback(id); }).ignore();
  });
}

void HostDeviceListModel::open(const QString& deviceId) {
  async::QtEventLoop::dispatch([this, id = deviceId.toStdString()] {
    auto port = context_.container.read(hostPresentationPortProvider);
    run(id, [port, id] { return port->selectDeviceView(id); })
        .then([this, alive = alive_, id](bool ok) {
          // Navigates only if the selection succeeded, the model still exists and the player is
          // still listed. As in run(), alive must come before row().
          if (ok && *alive && row(id)) context_.navigator.go(router::DevicePlayerRouteBuilder(id).channels());
        })
        .ignore();
  });
}

// --- HostOverviewModel ---

HostOverviewModel::HostOverviewModel(HostConsoleContext context, QObject* parent)
    : QObject(parent), context_(context), frame_(context), devices_(context) {
  // Subscribed in the constructor body because fireImmediately can call take() during this very
  // call, and take() uses frame_ and devices_, which must be built by then.
  snapshots_ = context_.container.listen(
      hostSnapshotProvider,
      [this](const auto&, const di::AsyncValue<HostPresentationSnapshot>& next) { take(next); },
      {.fireImmediately = true,
       .onError = [this](std::exception_ptr error) { take(di::AsyncValue<HostPresentationSnapshot>::error(error)); }});
  connect(&context_.l10n, &widgets::QmlLocalizations::localeChanged, this, [this] {
    refilter();
    devices_.retranslate();
    Q_EMIT changed();
  });
}

HostOverviewModel::~HostOverviewModel() = default;

// A value without an error replaces the snapshot and clears the failure. An error sets the failure
// but keeps the old snapshot, so the counts and rows survive it. Plain loading drops the snapshot,
// while a refresh that carries no value changes neither field. The frame is updated only by good
// snapshots.
void HostOverviewModel::take(const di::AsyncValue<HostPresentationSnapshot>& value) {
  if (const auto* snapshot = value.value(); snapshot && !value.hasError()) {
    snapshot_ = *snapshot;
    failed_ = false;
    frame_.setSnapshot(*snapshot);
  } else if (value.hasError()) {
    failed_ = true;
  } else if (!value.isRefreshing()) {
    snapshot_.reset();
    failed_ = false;
  }
  refilter();
  Q_EMIT changed();
}

// Filters from the full snapshot each time and never from the rows already shown, so shortening
// the query brings players back.
void HostOverviewModel::refilter() {
  const std::string query = query_.toStdString();
  devices_.setRows(snapshot_ ? filterHostRows(snapshot_->rows, query) : std::vector<HostDeviceView>{},
                   !hostSearchQuery(query).empty());
}

QString HostOverviewModel::state() const {
  // Tested first because a snapshot kept from before the failure would otherwise report ready.
  if (failed_) return QStringLiteral("failed");
  return snapshot_ ? QStringLiteral("ready") : QStringLiteral("loading");
}

bool HostOverviewModel::setUpAction() const {
  return snapshot_ && hostOverviewContent(snapshot_->surface) == HostOverviewContent::setUpAction;
}

QString HostOverviewModel::noticeText() const {
  // No notice before the first snapshot; once there is one, its surface decides. noticeAction()
  // switches on the same value, so text and button stay a pair.
  if (!snapshot_) return {};
  switch (hostOverviewNotice(snapshot_->surface)) {
    case HostOverviewNotice::legacyRecovery: return q(context_.l10n.localizations().text("hostLegacyRecoveryText"));
    case HostOverviewNotice::registrationRecovery: return q(context_.l10n.localizations().text("hostRecoveryText"));
    case HostOverviewNotice::none: break;
  }
  return {};
}

QString HostOverviewModel::noticeAction() const {
  if (!snapshot_) return {};
  switch (hostOverviewNotice(snapshot_->surface)) {
    case HostOverviewNotice::legacyRecovery: return q(context_.l10n.localizations().text("hostLegacyRecoveryAction"));
    case HostOverviewNotice::registrationRecovery: return q(context_.l10n.localizations().text("hostRecoveryAction"));
    case HostOverviewNotice::none: break;
  }
  return {};
}

QString HostOverviewModel::customerLine() const {
  if (snapshot_ && snapshot_->customerName) return q(*snapshot_->customerName);
  return q(context_.l10n.localizations().text("hostCustomerNotVerified"));
}

// Counts the rows of the snapshot and not those of the list, so a search does not change this
// number.
int HostOverviewModel::configuredCount() const { return snapshot_ ? static_cast<int>(snapshot_->rows.size()) : 0; }
int HostOverviewModel::playingCount() const { return snapshot_ ? snapshotPlayingCount(*snapshot_) : 0; }
int HostOverviewModel::problemCount() const { return snapshot_ ? snapshotProblemCount(*snapshot_) : 0; }
bool HostOverviewModel::addPlayerEnabled() const { return snapshot_ && snapshot_->usageMode.has_value(); }

QString HostOverviewModel::metricLabel(const QString& label, int number) const {
  return q(context_.l10n.localizations().format(
      "hostMetricAccessible", {{"label", label.toStdString()}, {"number", std::to_string(number)}}));
}

void HostOverviewModel::setQuery(const QString& text) {
  async::QtEventLoop::dispatch([this, text] {
    // Compared inside the dispatched call, against the query in force at that moment. An unchanged
    // text causes no filtering and no signal.
    if (text == query_) return;
    query_ = text;
    refilter();
    Q_EMIT changed();
  });
}

void HostOverviewModel::clearSearch() { setQuery(QString()); }

void HostOverviewModel::addPlayer() {
  async::QtEventLoop::dispatch([this] {
    // Checked again when the call runs, since a snapshot may have removed the usage mode after the
    // click.
    if (addPlayerEnabled()) context_.navigator.go("/host/setup?purpose=add");
  });
}

void HostOverviewModel::setUp() {
  async::QtEventLoop::dispatch([this] { context_.navigator.go("/host/setup"); });
}

void HostOverviewModel::noticeActivated() {
  async::QtEventLoop::dispatch([this] { context_.navigator.go("/host/setup"); });
}

void HostOverviewModel::retry() {
  // Sets no field itself: whatever the provider delivers after the invalidation arrives through
  // take(), which decides when the failure is cleared.
  async::QtEventLoop::dispatch([this] { context_.container.invalidate(hostSnapshotProvider); });
}

}  // namespace yosk::playback_host
