#pragma once
// Where the schedule's flows meet QML: snack bars, dialogs and the slot
// form sheet are asked for by signal, and QML answers by id. A bar's
// future completes when QML reports it closed; an unanswered request is
// answered "no" when the bridge goes. Loop thread.
#include <QObject>
#include <QString>

#include <map>
#include <memory>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "features/schedule/presentation/schedule_ui_ports.h"

namespace yosk::widgets {
class QmlLocalizations;
}

namespace yosk::schedule {

class ScheduleUiBridge : public QObject {
  Q_OBJECT

 public:
  ScheduleUiBridge(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                   std::optional<logging::ScopedAppLogger> logger, std::function<void()> goToLibrary,
                   QObject* parent = nullptr);
  ~ScheduleUiBridge() override;

  std::shared_ptr<ScheduleMessenger> messenger();
  ScheduleEntryFormOpener formOpener();
  // Asks QML for the dialog of `kind` ("delete" or "versionConflict").
  async::Future<bool> ask(const QString& kind);

  // QML reports: the bar closed (for any reason), its action pressed, a dialog's answer.
  Q_INVOKABLE void snackBarClosed(int id);
  Q_INVOKABLE void snackBarAction(int id);
  Q_INVOKABLE void answerDialog(int id, bool confirmed);

 signals:
  // An empty action label: no action; the bar closes by itself.
  void snackBar(int id, const QString& text, const QString& actionLabel);
  void dialogRequested(int id, const QString& kind);
  void formRequested(QObject* form);

 private:
  class Messenger;
  di::ProviderContainer& container_;
  widgets::QmlLocalizations& l10n_;
  std::optional<logging::ScopedAppLogger> logger_;
  std::function<void()> goToLibrary_;
  std::shared_ptr<Messenger> messenger_;
  std::map<int, std::pair<std::shared_ptr<async::Promise<void>>, std::function<void()>>> bars_;
  std::map<int, std::shared_ptr<async::Promise<bool>>> dialogs_;
  int nextId_ = 1;
};

}  // namespace yosk::schedule
