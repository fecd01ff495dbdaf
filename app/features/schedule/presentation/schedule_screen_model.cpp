/*
 * Connects the schedule screen to QML. View structs become variant maps on the way out, and QML
 * calls reach the screen through the event loop's dispatch. The screen asks for its form, dialogs
 * and messages through ports that lead to a bridge object, and its change callback becomes the
 * changed signal. A second model uses a bridge of its own to add a given channel to a schedule
 * without a screen.
 */
#include "features/schedule/presentation/schedule_screen_model.h"

#include <QPointer>

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"
#include "features/schedule/application/local_schedule_evaluator.h"

namespace yosk::schedule {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The keys are the names QML reads, so renaming one here breaks its delegates without a compile
// error. The cards keep the order of the entries, because QML sends a card's position back as the
// index for edit, remove and runNow.
QVariantMap groupOf(const ScheduleGroupView& g) {
  QVariantList cards;
  for (const auto& c : g.cards) {
    QStringList days;
    for (const auto& d : c.weekdays) days.push_back(q(d));
    cards.push_back(QVariantMap{{"times", q(c.times)},
                                {"overnight", c.overnight},
                                {"seasonLabel", q(c.seasonLabel)},
                                {"weekdays", days},
                                {"sourceName", q(c.sourceName)},
                                {"volumeText", q(c.volumeText)},
                                {"volumeLabel", q(c.volumeLabel)},
                                {"shuffle", c.shuffle},
                                {"channelLine", q(c.channelLine)},
                                {"playNowEnabled", c.playNowEnabled}});
  }
  return QVariantMap{{"title", q(g.title)},           {"emptyMessage", q(g.emptyMessage)},
                     {"description", q(g.description)}, {"expanded", g.expanded},
                     {"collapsible", g.collapsible},    {"addLabel", q(g.addLabel)},
                     {"cards", cards}};
}

// Copies the navigation, so the function does not depend on the model that made it. The location
// is read when it is called, so the route fits where the user is then.
std::function<void()> libraryGoer(const ScheduleNavigation& navigation) {
  return [navigation] { navigation.replace(player::libraryRouteFor(navigation.location())); };
}

}  // namespace

// The provider's value is itself a function, so reading it plays nothing; a slot starts only when
// that function is called.
const di::Provider<std::function<async::Future<void>(ScheduleEntry)>> scheduleRunNowProvider(
    "scheduleRunNowProvider", [](di::Ref ref) -> std::function<async::Future<void>(ScheduleEntry)> {
      return [ref](ScheduleEntry slot) { return runOwnScheduleEntryNow(ref, std::move(slot)); };
    });

// Keeps the player's own route when the location belongs to one, and otherwise falls back to the
// general schedule route.
std::string scheduleRouteFor(const player::RouteLocation& location) {
  if (auto routes = player::devicePlayerRoutesOf(location)) return routes->schedule();
  return "/schedule";
}

ScheduleScreenModel::ScheduleScreenModel(di::ProviderContainer& container, ScheduleNavigation navigation,
                                         widgets::QmlLocalizations& l10n,
                                         std::optional<logging::ScopedAppLogger> logger, QObject* parent)
    : QObject(parent),
      bridge_(new ScheduleUiBridge(container, l10n, logger, libraryGoer(navigation), this)),
      l10n_(l10n),
      logger_(std::move(logger)) {
  // computerOffset is left empty here, which makes the screen use the system zone.
  ScheduleScreenPorts ports;
  ports.messenger = bridge_->messenger();
  ports.openForm = bridge_->formOpener();
  // Capturing this is fine because the screen, which holds the ports, is destroyed before the
  // bridge.
  ports.confirmDelete = [this] { return bridge_->ask(QStringLiteral("delete")); };
  ports.confirmReload = [this] { return bridge_->ask(QStringLiteral("versionConflict")); };
  ports.runNow = container.read(scheduleRunNowProvider);
  // The screen can report a first view while it is still being constructed and screen_ is still
  // null. No QML binding is connected to changed at that point, so no getter runs too early.
  screen_ = std::make_unique<ScheduleScreen>(container, l10n_.localizations(), std::move(ports),
                                             [this] { Q_EMIT changed(); });
  // With this as the context object, Qt drops the connection when the model is destroyed.
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this,
          [this] { screen_->setLocalizations(l10n_.localizations()); });
}

// The screen goes before the bridge it asks.
ScheduleScreenModel::~ScheduleScreenModel() { screen_.reset(); }

// QML compares these strings, so they have to match its own. There is no default case, which lets
// a compiler warn when an enumerator is added.
QString ScheduleScreenModel::body() const {
  switch (screen_->view().body) {
    case ScheduleScreenView::Body::progress: return QStringLiteral("progress");
    case ScheduleScreenView::Body::failed: return QStringLiteral("failed");
    case ScheduleScreenView::Body::readOnly: return QStringLiteral("readOnly");
    case ScheduleScreenView::Body::editor: break;
  }
  return QStringLiteral("editor");
}

QVariantMap ScheduleScreenModel::defaults() const { return groupOf(screen_->view().defaults); }
QVariantMap ScheduleScreenModel::seasonal() const { return groupOf(screen_->view().seasonal); }

void ScheduleScreenModel::refresh() {
  async::QtEventLoop::dispatch([this] {
    // The future may complete after the model is gone, hence the QPointer. The signal is sent
    // whatever the outcome, also when there is no device and the refresh ends at once, so QML can
    // rely on it to end its refresh indicator.
    screen_->refresh().onComplete([self = QPointer<ScheduleScreenModel>(this)](const auto&) {
      if (self) Q_EMIT self->refreshed();
    });
  });
}

void ScheduleScreenModel::setEnabled(bool enabled) {
  async::QtEventLoop::dispatch([this, enabled] { screen_->setEnabled(enabled); });
}

void ScheduleScreenModel::add(bool seasonal) {
  // The future is not needed: results reach the user through the view and the messenger.
  async::QtEventLoop::dispatch([this, seasonal] { screen_->add(seasonal).ignore(); });
}

void ScheduleScreenModel::edit(bool seasonal, int index) {
  async::QtEventLoop::dispatch([this, seasonal, index] {
    // A negative index is dropped before the cast, which would turn -1 into the largest size_t.
    // The screen's edit checks the upper end itself.
    if (index >= 0) screen_->edit(seasonal, static_cast<std::size_t>(index)).ignore();
  });
}

void ScheduleScreenModel::remove(bool seasonal, int index) {
  async::QtEventLoop::dispatch([this, seasonal, index] {
    if (index >= 0) screen_->remove(seasonal, static_cast<std::size_t>(index)).ignore();
  });
}

void ScheduleScreenModel::save() {
  async::QtEventLoop::dispatch([this] { screen_->save().ignore(); });
}

void ScheduleScreenModel::reload() {
  async::QtEventLoop::dispatch([this] { screen_->reload().ignore(); });
}

void ScheduleScreenModel::setSeasonalExpanded(bool expanded) {
  async::QtEventLoop::dispatch([this, expanded] { screen_->setSeasonalExpanded(expanded); });
}

void ScheduleScreenModel::runNow(bool seasonal, int index) {
  async::QtEventLoop::dispatch([this, seasonal, index] {
    if (index < 0) return;
    // A failure is only logged. The logger is copied into the callback, which therefore does not
    // need the model when playback fails late.
    screen_->runNow(seasonal, static_cast<std::size_t>(index)).onComplete([logger = logger_](const async::Future<void>& f) {
      if (f.hasError() && logger) logger->warn("schedule.screen", "play now failed", f.errorPtr());
    });
  });
}

AddToScheduleModel::AddToScheduleModel(di::ProviderContainer& container, ScheduleNavigation navigation,
                                       widgets::QmlLocalizations& l10n, std::optional<logging::ScopedAppLogger> logger,
                                       QObject* parent)
    : QObject(parent),
      container_(container),
      navigation_(navigation),
      l10n_(l10n),
      logger_(logger),
      bridge_(new ScheduleUiBridge(container, l10n, logger, libraryGoer(navigation), this)) {}

// Gathers what the shared add routine needs and returns its future to the caller. QML has no
// optional int, so a negative minute means "not given": -1 becomes none, while 0 is passed on as
// midnight.
async::Future<void> AddToScheduleModel::addChannel(std::string deviceId, channels::Playlist playlist, int startMinute,
                                                   int endMinute) {
  AddToScheduleContext context;
  context.container = &container_;
  context.messenger = bridge_->messenger();
  context.replaceLocation = navigation_.replace;
  context.localizations = &l10n_.localizations();
  // Worked out now, so it belongs to the location at the time of the call even if the user moves
  // on before the slot is added.
  context.scheduleRoute = scheduleRouteFor(navigation_.location());
  // Holds a copy of the shared flag instead of this, so it can still be asked after the model is
  // gone.
  context.mounted = [alive = alive_] { return *alive; };
  context.openForm = bridge_->formOpener();
  context.logger = logger_;
  return addChannelToSchedule(std::move(context), std::move(deviceId), std::move(playlist),
                              startMinute >= 0 ? std::optional<int>(startMinute) : std::nullopt,
                              endMinute >= 0 ? std::optional<int>(endMinute) : std::nullopt);
}

}  // namespace yosk::schedule
