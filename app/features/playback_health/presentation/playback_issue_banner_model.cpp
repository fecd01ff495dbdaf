/*
 * Turns the stored issue, display name and upload status into the values QML reads. They are
 * computed on each read rather than cached, so a setter or a language change only has to emit
 * changed. Button presses are dispatched to the event loop and check the state when they run, as
 * the issue may have changed since the press.
 */
#include "features/playback_health/presentation/playback_issue_banner_model.h"

#include <QQmlEngine>

#include <mutex>

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "features/playback_health/presentation/playback_issue_banner_presentation.h"
#include "features/reporting/presentation/diagnostics_model.h"

// Stays outside the namespace because Q_INIT_RESOURCE declares a function that must be found at
// global scope.
static void initPlaybackHealthResource() { Q_INIT_RESOURCE(yosk_playback_health_qml); }

namespace yosk::playback_health {

PlaybackIssueBannerModel::PlaybackIssueBannerModel(widgets::QmlLocalizations& l10n, Action report, Action dismiss,
                                                   QObject* parent)
    : QObject(parent), l10n_(l10n), report_(std::move(report)), dismiss_(std::move(dismiss)) {
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this, &PlaybackIssueBannerModel::changed);
}

void PlaybackIssueBannerModel::setIssue(std::optional<PlaybackHealthIssue> issue,
                                        std::optional<std::string> displayName) {
  // Leaves status_ as it is, so a caller that changes the category must also call setStatus.
  issue_ = std::move(issue);
  displayName_ = std::move(displayName);
  Q_EMIT changed();
}

void PlaybackIssueBannerModel::setStatus(reporting::DiagnosticsUploadStatus status) {
  status_ = status;
  Q_EMIT changed();
}

bool PlaybackIssueBannerModel::playbackIssueAllowsReportOf(const PlaybackHealthIssue& issue) {
  return playbackIssueAllowsReport(issue.category);
}

QString PlaybackIssueBannerModel::message() const {
  if (!issue_) return {};
  return QString::fromStdString(playbackIssueMessage(l10n_.localizations(), *issue_, displayName_));
}

QString PlaybackIssueBannerModel::icon() const {
  if (!issue_) return {};
  // Passing data() without a length needs null-terminated text, which holds while
  // playbackIssueIconName returns string literals.
  return QString::fromUtf8(playbackIssueIconName(issue_->category).data());
}

// Both parts matter: offlineSilent with status idle is disabled, and so is networkSlow while
// sending.
bool PlaybackIssueBannerModel::reportEnabled() const { return hasReport() && playbackIssueReportEnabled(status_); }

QString PlaybackIssueBannerModel::reportLabel() const {
  return QString::fromStdString(playbackIssueReportLabel(l10n_.localizations(), status_));
}

QString PlaybackIssueBannerModel::closeLabel() const {
  return QString::fromStdString(l10n_.localizations().text("playbackIssueClose"));
}

void PlaybackIssueBannerModel::report() {
  async::QtEventLoop::dispatch([this] {
    if (issue_ && reportEnabled() && report_) report_(issue_->category);
  });
}

void PlaybackIssueBannerModel::dismiss() {
  async::QtEventLoop::dispatch([this] {
    if (issue_ && dismiss_) dismiss_(issue_->category);
  });
}

void installPlaybackHealthQml(QQmlEngine& engine) {
  // The resource is set up once per process, while the registration below runs for each engine.
  static std::once_flag once;
  std::call_once(once, [] { initPlaybackHealthResource(); });
  // The host's dialog comes from Yosk.Reporting.
  reporting::installReportingQml(engine);
}

}  // namespace yosk::playback_health
