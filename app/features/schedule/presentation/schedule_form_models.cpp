/*
 * Puts the slot form and its channel picker behind QObjects that QML can bind to: getters turn the
 * current state into strings, lists and maps, and slots hand each user action to the event loop
 * through QtEventLoop::dispatch. Both models report their result through a done callback that runs
 * at most once, whether the user submits, dismisses or the model is destroyed. The form model
 * creates the picker model, takes the chosen channel from its callback and announces its own
 * changes with changed().
 */
#include "features/schedule/presentation/schedule_form_models.h"

#include <QPointer>
#include <QVariantMap>

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"
#include "features/library/application/saved_playlists.h"
#include "features/player/application/volume_controller.h"

namespace yosk::schedule {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
// Indexed by the weekday bit, Monday first, so the order must match the form's day mask.
constexpr const char* kDayKeys[] = {"scheduleDayMon", "scheduleDayTue", "scheduleDayWed", "scheduleDayThu",
                                    "scheduleDayFri", "scheduleDaySat", "scheduleDaySun"};
}  // namespace

// The picker's callbacks capture this model, which owns the picker. A choice made in the picker
// arrives through the close port and leaves through finish().
ScheduleChannelPickerModel::ScheduleChannelPickerModel(di::ProviderContainer& container,
                                                       const std::string& chosenChannelId,
                                                       widgets::QmlLocalizations& l10n,
                                                       std::optional<logging::ScopedAppLogger> logger, Done done,
                                                       std::function<void()> goToLibrary, QObject* parent)
    : QObject(parent), done_(std::move(done)), goToLibrary_(std::move(goToLibrary)) {
  ScheduleChannelPicker::Ports ports;
  ports.close = [this](std::optional<channels::Playlist> p) { finish(std::move(p)); };
  ports.showMessage = [this](const std::string& text) { Q_EMIT message(q(text)); };
  ports.logger = std::move(logger);
  picker_ = std::make_unique<ScheduleChannelPicker>(container, chosenChannelId, l10n.localizations(), std::move(ports),
                                                    [this] { Q_EMIT changed(); });
}

// A model destroyed while still open reports that nothing was chosen, so the caller gets an answer
// in that case too.
ScheduleChannelPickerModel::~ScheduleChannelPickerModel() { finish(std::nullopt); }

void ScheduleChannelPickerModel::finish(std::optional<channels::Playlist> playlist) {
  // done_ doubles as the open flag: once it is empty, later closes do nothing.
  if (!done_) return;
  auto done = std::move(done_);
  // Cleared explicitly, since a moved-from std::function need not be empty, and before the calls
  // below, so that a close arriving during them returns at once.
  done_ = nullptr;
  if (picker_) picker_->dismiss();
  done(std::move(playlist));
  Q_EMIT closed();
}

QString ScheduleChannelPickerModel::body() const {
  switch (picker_->view().body) {
    case PickerView::Body::progress: return QStringLiteral("progress");
    case PickerView::Body::libraryFailed: return QStringLiteral("libraryFailed");
    case PickerView::Body::emptyLibrary: return QStringLiteral("emptyLibrary");
    case PickerView::Body::list: break;
  }
  // Stands after the switch, which has no default, so a compiler can warn when a new body kind is
  // not handled.
  return QStringLiteral("list");
}

QVariantList ScheduleChannelPickerModel::sections() const {
  // Both tables are indexed by the enum's numeric value, so their order must follow
  // PickerRow::Trailing and PickerPreviewButton::Icon. An enumerator added or moved there needs
  // the same change here.
  static const char* trailing[] = {"", "spinner", "empty", "equaliser"};
  static const char* previewIcon[] = {"play", "spinner", "stop"};
  QVariantList out;
  for (const auto& s : picker_->view().sections) {
    QVariantList rows;
    for (const auto& r : s.rows) {
      rows.push_back(QVariantMap{{"id", q(r.playlist.id)},
                                 {"name", q(r.playlist.name)},
                                 {"subtitle", q(r.subtitle)},
                                 {"selected", r.selected},
                                 {"saving", r.saving},
                                 {"enabled", r.enabled},
                                 {"trailing", trailing[static_cast<int>(r.trailing)]},
                                 {"preview", QVariantMap{{"icon", previewIcon[static_cast<int>(r.preview.icon)]},
                                                         {"tooltip", q(r.preview.tooltip)},
                                                         {"pressable", r.preview.pressable}}}});
    }
    out.push_back(QVariantMap{{"title", q(s.title)}, {"rows", rows}});
  }
  return out;
}

QString ScheduleChannelPickerModel::footerKind() const {
  switch (picker_->view().footer.kind) {
    case channels::ChannelSearchFooter::Kind::progress: return QStringLiteral("progress");
    case channels::ChannelSearchFooter::Kind::button: return QStringLiteral("button");
    case channels::ChannelSearchFooter::Kind::none: break;
  }
  return QString();
}

void ScheduleChannelPickerModel::setText(const QString& text) {
  async::QtEventLoop::dispatch([this, text] { picker_->setText(text.toStdString()); });
}

// QML passes only an id, while the picker needs the whole playlist, so the row is looked up in the
// current view. An id that is gone by then, or whose row is disabled, is ignored.
void ScheduleChannelPickerModel::select(const QString& id) {
  async::QtEventLoop::dispatch([this, id] {
    for (const auto& s : picker_->view().sections) {
      for (const auto& r : s.rows) {
        if (r.playlist.id == id.toStdString() && r.enabled) {
          picker_->select(r.playlist).ignore();
          // Stops at the first match: select() can change the view these loops walk over, and the
          // same playlist must not be chosen twice.
          return;
        }
      }
    }
  });
}

void ScheduleChannelPickerModel::loadMore() {
  async::QtEventLoop::dispatch([this] { picker_->loadMore(); });
}

void ScheduleChannelPickerModel::retrySearch() {
  async::QtEventLoop::dispatch([this] { picker_->retrySearch(); });
}

void ScheduleChannelPickerModel::togglePreview(const QString& id) {
  async::QtEventLoop::dispatch([this, id] { picker_->togglePreview(id.toStdString()); });
}

void ScheduleChannelPickerModel::dismiss() {
  async::QtEventLoop::dispatch([this] { finish(std::nullopt); });
}

void ScheduleChannelPickerModel::goToLibrary() {
  async::QtEventLoop::dispatch([this] {
    // Copied to a local first, because finish() runs the caller's callback and emits closed(), and
    // either may lead to this model's destruction. After that only the local is used.
    auto go = goToLibrary_;
    finish(std::nullopt);
    if (go) go();
  });
}

ScheduleEntryFormModel::ScheduleEntryFormModel(di::ProviderContainer& container, const ScheduleEntryFormArgs& args,
                                               widgets::QmlLocalizations& l10n,
                                               std::optional<logging::ScopedAppLogger> logger, Done done,
                                               std::function<void()> goToLibrary, QObject* parent)
    : QObject(parent),
      container_(container),
      l10n_(l10n),
      logger_(std::move(logger)),
      form_(args),
      done_(std::move(done)),
      goToLibrary_(std::move(goToLibrary)) {
  // The labels are looked up in the getters, so a language change only has to make QML read them
  // again.
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this, &ScheduleEntryFormModel::changed);
  // The picker starts from a fresh library.
  async::EventLoop::current().post([this, alive = alive_] {
    // Runs on a later turn of the loop, when the model may already be gone. The shared flag is
    // therefore tested before done_, which is a member, and a form closed in the meantime does not
    // trigger a reload.
    if (*alive && done_) container_.invalidate(library::libraryChannelsProvider);
  });
}

// The flag is lowered first, so the posted task cannot touch the dead object; closing then reports
// no entry if the form was still open.
ScheduleEntryFormModel::~ScheduleEntryFormModel() {
  *alive_ = false;
  finish(std::nullopt);
}

// Works like the picker model's finish(): the first close hands over the entry, or none, and any
// later one is ignored.
void ScheduleEntryFormModel::finish(std::optional<ScheduleEntry> entry) {
  if (!done_) return;
  auto done = std::move(done_);
  done_ = nullptr;
  done(std::move(entry));
  Q_EMIT closed();
}

QVariantList ScheduleEntryFormModel::days() const {
  QVariantList out;
  for (int d = 0; d < 7; ++d) {
    // A mask of 5, for example, selects Monday (bit 0) and Wednesday (bit 2).
    out.push_back(QVariantMap{{"label", q(l10n_.localizations().text(kDayKeys[d]))},
                              {"selected", (form_.days() & (1 << d)) != 0}});
  }
  return out;
}

// Falls back to the id when the caller gave no name for the channel, so a chosen channel never
// shows as the prompt.
QString ScheduleEntryFormModel::channelText() const {
  if (form_.channelId().empty()) return q(l10n_.localizations().text("formChooseChannel"));
  return q(form_.channelName().empty() ? form_.channelId() : form_.channelName());
}

QString ScheduleEntryFormModel::seasonNote() const {
  switch (form_.seasonNote()) {
    case SeasonNote::notSelectable: return QStringLiteral("notSelectable");
    case SeasonNote::wrapsYear: return QStringLiteral("wrapsYear");
    case SeasonNote::none: break;
  }
  return QString();
}

QStringList ScheduleEntryFormModel::monthOptions() const {
  QStringList out;
  // Months count from 1, so the option at list index 0 is month 1.
  for (int m = 1; m <= 12; ++m) out.push_back(q(l10n_.localizations().scheduleSeasonMonthOption(m)));
  return out;
}

// Reading the provider can throw. The fallback of 1.0 makes a new custom volume start at 100.
double ScheduleEntryFormModel::playerLevel() const {
  try {
    return container_.read(player::volumeControllerProvider).level;
  } catch (...) {
    return 1.0;  // no player volume here: the full level
  }
}

void ScheduleEntryFormModel::toggleDay(int weekday) {
  async::QtEventLoop::dispatch([this, weekday] {
    form_.toggleDay(weekday);
    Q_EMIT changed();
  });
}

void ScheduleEntryFormModel::setStart(int hour, int minute) {
  async::QtEventLoop::dispatch([this, hour, minute] {
    form_.setStart(hour, minute);
    Q_EMIT changed();
  });
}

void ScheduleEntryFormModel::setEnd(int hour, int minute) {
  async::QtEventLoop::dispatch([this, hour, minute] {
    form_.setEnd(hour, minute);
    Q_EMIT changed();
  });
}

void ScheduleEntryFormModel::setSeasonal(bool seasonal) {
  async::QtEventLoop::dispatch([this, seasonal] {
    // The form ignores this while editing; changed() is emitted all the same, so a control bound
    // to it reads back the unchanged kind.
    form_.setSeasonal(seasonal);
    Q_EMIT changed();
  });
}

void ScheduleEntryFormModel::setSeasonDay(bool start, int day) {
  async::QtEventLoop::dispatch([this, start, day] {
    // Edits a copy and stores the season as a whole, so the other boundary is kept. With start
    // set, day 15 turns 101 into 115.
    auto s = form_.season();
    (start ? s.seasonStartMd : s.seasonEndMd) = monthDayWithDay(start ? s.seasonStartMd : s.seasonEndMd, day);
    form_.setSeason(s);
    Q_EMIT changed();
  });
}

void ScheduleEntryFormModel::setSeasonMonth(bool start, int month) {
  async::QtEventLoop::dispatch([this, start, month] {
    // Only the month part changes: month 2 turns 131 into 231, a date that does not exist. It is
    // stored as it is, and the season note and valid() deal with it.
    auto s = form_.season();
    (start ? s.seasonStartMd : s.seasonEndMd) = monthDayWithMonth(start ? s.seasonStartMd : s.seasonEndMd, month);
    form_.setSeason(s);
    Q_EMIT changed();
  });
}

void ScheduleEntryFormModel::setVolumeEnabled(bool enabled) {
  async::QtEventLoop::dispatch([this, enabled] {
    // Switching on takes the player's level at that moment, so 0.73 starts at 75. Switching off
    // drops the value, and an earlier custom volume does not come back.
    form_.setVolume(enabled ? std::optional<int>(defaultSlotVolume(playerLevel())) : std::nullopt);
    Q_EMIT changed();
  });
}

void ScheduleEntryFormModel::slideVolume(double value) {
  async::QtEventLoop::dispatch([this, value] {
    form_.setVolume(snapSlotVolume(value));
    Q_EMIT changed();
  });
}

void ScheduleEntryFormModel::setShuffle(bool shuffle) {
  async::QtEventLoop::dispatch([this, shuffle] {
    form_.setShuffle(shuffle);
    Q_EMIT changed();
  });
}

void ScheduleEntryFormModel::submit() {
  async::QtEventLoop::dispatch([this] {
    // An invalid form yields no entry, and the model then stays open with its values untouched.
    if (auto entry = form_.submit()) finish(std::move(entry));
  });
}

void ScheduleEntryFormModel::dismiss() {
  async::QtEventLoop::dispatch([this] { finish(std::nullopt); });
}

void ScheduleEntryFormModel::openPicker() {
  async::QtEventLoop::dispatch([this] {
    // The form is the picker's parent, so a picker still open is deleted with it. The picker then
    // calls its callback from its destructor, when the QPointer to the form is already null.
    auto* picker = new ScheduleChannelPickerModel(
        container_, form_.channelId(), l10n_, logger_,
        [self = QPointer<ScheduleEntryFormModel>(this)](std::optional<channels::Playlist> p) {
          // No playlist means the picker was dismissed and the old channel stays; an empty done_
          // means the form has closed and takes no more changes.
          if (!self || !p || !self->done_) return;
          self->form_.setChannel(p->id, p->name);
          Q_EMIT self->changed();
        },
        goToLibrary_, this);
    Q_EMIT pickerRequested(picker);
  });
}

}  // namespace yosk::schedule
