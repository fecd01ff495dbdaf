/*
 * Passes requests for snack bars, dialogs and the slot form to QML as signals and gives each
 * caller a future for the answer. Bars and dialogs draw ids from one counter; QML returns the id,
 * which finds the stored promise, and an id no longer stored is ignored. A form has no id: its
 * model carries the callback.
 */
#include "features/schedule/presentation/schedule_ui_bridge.h"

#include "core/async/qt_event_loop.h"
#include "features/schedule/presentation/schedule_form_models.h"

namespace yosk::schedule {

class ScheduleUiBridge::Messenger final : public ScheduleMessenger {
 public:
  explicit Messenger(ScheduleUiBridge* bridge) : bridge_(bridge) {}
  async::Future<void> show(ScheduleSnackBar bar) override {
    if (!bridge_) return async::Future<void>::value();
    const int id = bridge_->nextId_++;
    auto closed = std::make_shared<async::Promise<void>>();
    // Stored before the signal, since a directly connected handler may answer during the emit.
    bridge_->bars_[id] = {closed, bar.action};
    Q_EMIT bridge_->snackBar(id, QString::fromStdString(bar.text),
                             QString::fromStdString(bar.actionLabel.value_or("")));
    return closed->future();
  }
  // Callers may hold the messenger longer than the bridge lives; afterwards show() completes at
  // once.
  void detach() { bridge_ = nullptr; }

 private:
  ScheduleUiBridge* bridge_;
};

ScheduleUiBridge::ScheduleUiBridge(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                                   std::optional<logging::ScopedAppLogger> logger, std::function<void()> goToLibrary,
                                   QObject* parent)
    : QObject(parent),
      container_(container),
      l10n_(l10n),
      logger_(std::move(logger)),
      goToLibrary_(std::move(goToLibrary)),
      messenger_(std::make_shared<Messenger>(this)) {}

// Ends all waits on bars and dialogs; an unanswered dialog counts as declined.
ScheduleUiBridge::~ScheduleUiBridge() {
  messenger_->detach();
  for (auto& [id, bar] : bars_) {
    if (!bar.first->isCompleted()) bar.first->complete();
  }
  for (auto& [id, d] : dialogs_) {
    if (!d->isCompleted()) d->complete(false);
  }
}

std::shared_ptr<ScheduleMessenger> ScheduleUiBridge::messenger() { return messenger_; }

ScheduleEntryFormOpener ScheduleUiBridge::formOpener() {
  return [this](ScheduleEntryFormArgs args) {
    auto answer = std::make_shared<async::Promise<std::optional<ScheduleEntry>>>();
    auto* form = new ScheduleEntryFormModel(
        container_, args, l10n_, logger_,
        [answer](std::optional<ScheduleEntry> entry) {
          // The first answer wins; a later one is dropped.
          if (!answer->isCompleted()) answer->complete(std::move(entry));
        },
        goToLibrary_, this);
    Q_EMIT formRequested(form);
    return answer->future();
  };
}

async::Future<bool> ScheduleUiBridge::ask(const QString& kind) {
  const int id = nextId_++;
  auto answer = std::make_shared<async::Promise<bool>>();
  dialogs_[id] = answer;
  Q_EMIT dialogRequested(id, kind);
  return answer->future();
}

void ScheduleUiBridge::snackBarClosed(int id) {
  async::QtEventLoop::dispatch([this, id] {
    auto it = bars_.find(id);
    if (it == bars_.end()) return;
    auto closed = it->second.first;
    // Erased before completing, because the continuation may come back into the bridge.
    bars_.erase(it);
    if (!closed->isCompleted()) closed->complete();
  });
}

void ScheduleUiBridge::snackBarAction(int id) {
  async::QtEventLoop::dispatch([this, id] {
    auto it = bars_.find(id);
    if (it == bars_.end() || !it->second.second) return;
    // Copied out because the action may destroy the bridge, and with it the stored function. The
    // entry stays until the bar closes.
    auto action = it->second.second;
    action();
  });
}

void ScheduleUiBridge::answerDialog(int id, bool confirmed) {
  async::QtEventLoop::dispatch([this, id, confirmed] {
    auto it = dialogs_.find(id);
    if (it == dialogs_.end()) return;
    auto answer = it->second;
    dialogs_.erase(it);
    answer->complete(confirmed);
  });
}

}  // namespace yosk::schedule
