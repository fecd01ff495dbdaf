#pragma once
// The view model of the banner's host in a player's shell: it follows the
// player's playback-issue display state, drives the banner's view model
// through PlaybackIssueBannerHost and shows the venue-request dialog when a
// report needs the venue's confirmation. It also gives the quiet status note
// for the shell's status strip. Loop thread; QML calls enter through
// QtEventLoop::dispatch.
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/playback_health/presentation/playback_issue_banner_host.h"
#include "features/playback_health/presentation/playback_issue_banner_model.h"
#include "features/reporting/presentation/diagnostics_presentation.h"

namespace yosk::playback_health {

class PlaybackIssueBannerHostModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* banner READ banner CONSTANT)
  Q_PROPERTY(QString statusNote READ statusNote NOTIFY changed)
  Q_PROPERTY(bool confirmOpen READ confirmOpen NOTIFY changed)
  Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY changed)
  Q_PROPERTY(QString confirmBody READ confirmBody NOTIFY changed)
  Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY changed)
  Q_PROPERTY(QString cancelLabel READ cancelLabel NOTIFY changed)

 public:
  // The container (a player's) and `l10n` must outlive the model.
  PlaybackIssueBannerHostModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                               std::optional<std::string> displayName, QObject* parent = nullptr);
  ~PlaybackIssueBannerHostModel() override;

  QObject* banner() { return &banner_; }
  QString statusNote() const { return statusNote_; }
  bool confirmOpen() const { return answer_ != nullptr; }
  QString confirmTitle() const { return q(dialog_.title); }
  QString confirmBody() const { return q(dialog_.body); }
  QString confirmLabel() const { return q(dialog_.confirm); }
  QString cancelLabel() const { return q(dialog_.cancel); }

  // The venue-request dialog closed (a tap beside it is a "no").
  Q_INVOKABLE void answerConfirm(bool confirmed);

 Q_SIGNALS:
  void changed();

 private:
  static QString q(const std::string& text) { return QString::fromStdString(text); }
  async::Future<bool> askVenue();
  void refresh();

  widgets::QmlLocalizations& l10n_;
  std::optional<std::string> displayName_;
  PlaybackIssueBannerModel banner_;
  std::unique_ptr<PlaybackIssueBannerHost> host_;
  std::optional<di::ProviderSubscription> display_;
  std::optional<PlaybackStatusNote> note_;
  QString statusNote_;
  std::shared_ptr<async::Promise<bool>> answer_;
  reporting::DiagnosticsConfirmDialogView dialog_;
};

}  // namespace yosk::playback_health
