#pragma once
// The view model of the playback-issue banner: the shown issue's message and
// symbol in the current language, whether it is silent (a red strip) or at
// risk (amber), and the report button while the issue allows one. The
// banner's host sets the issue and the upload status; the actions are the
// host's. Loop thread; QML calls enter through QtEventLoop::dispatch.
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "features/playback_health/application/playback_health.h"
#include "features/reporting/domain/diagnostics_upload_status.h"

class QQmlEngine;

namespace yosk::widgets {
class QmlLocalizations;
}

namespace yosk::playback_health {

class PlaybackIssueBannerModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(QString icon READ icon NOTIFY changed)
  Q_PROPERTY(bool silent READ silent NOTIFY changed)
  Q_PROPERTY(bool hasReport READ hasReport NOTIFY changed)
  Q_PROPERTY(bool reportEnabled READ reportEnabled NOTIFY changed)
  Q_PROPERTY(QString reportLabel READ reportLabel NOTIFY changed)
  Q_PROPERTY(QString closeLabel READ closeLabel NOTIFY changed)

 public:
  using Action = std::function<void(PlaybackIssueCategory)>;

  // `l10n` must outlive the model.
  PlaybackIssueBannerModel(widgets::QmlLocalizations& l10n, Action report, Action dismiss,
                           QObject* parent = nullptr);

  void setIssue(std::optional<PlaybackHealthIssue> issue, std::optional<std::string> displayName);
  void setStatus(reporting::DiagnosticsUploadStatus status);

  bool shown() const { return issue_.has_value(); }
  QString message() const;
  QString icon() const;
  bool silent() const { return issue_ && issue_->isSilent(); }
  bool hasReport() const { return issue_ && playbackIssueAllowsReportOf(*issue_); }
  bool reportEnabled() const;
  QString reportLabel() const;
  QString closeLabel() const;

  Q_INVOKABLE void report();
  Q_INVOKABLE void dismiss();

 signals:
  void changed();

 private:
  static bool playbackIssueAllowsReportOf(const PlaybackHealthIssue& issue);

  widgets::QmlLocalizations& l10n_;
  Action report_;
  Action dismiss_;
  std::optional<PlaybackHealthIssue> issue_;
  std::optional<std::string> displayName_;
  reporting::DiagnosticsUploadStatus status_ = reporting::DiagnosticsUploadStatus::idle;
};

// Registers the module "Yosk.PlaybackHealth" with the engine (and the app's
// own modules it builds on, Yosk.Reporting among them).
void installPlaybackHealthQml(QQmlEngine& engine);

}  // namespace yosk::playback_health
