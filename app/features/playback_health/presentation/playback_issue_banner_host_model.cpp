/*
 * Keeps the banner, the shell's status note and the venue question in step with one player's
 * display state. A display update goes to host_, whose change callback copies issue and status
 * into banner_, and the banner's buttons lead back to host_. refresh() rebuilds the texts and
 * emits changed, so note_ and answer_ must be set before it runs.
 */
#include "features/playback_health/presentation/playback_issue_banner_host_model.h"

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"
#include "features/playback_health/application/playback_issue_display_controller.h"
#include "features/playback_health/presentation/playback_issue_banner_presentation.h"

namespace yosk::playback_health {

PlaybackIssueBannerHostModel::PlaybackIssueBannerHostModel(di::ProviderContainer& container,
                                                           widgets::QmlLocalizations& l10n,
                                                           std::optional<std::string> displayName, QObject* parent)
    : QObject(parent),
      l10n_(l10n),
      displayName_(std::move(displayName)),
      banner_(
          l10n,
          [this](PlaybackIssueCategory) { async::detach(host_->report()); },
          [this](PlaybackIssueCategory) { host_->dismiss(); }, this) {
  host_ = std::make_unique<PlaybackIssueBannerHost>(PlaybackIssueBannerHost::portsFor(container, [this] { return askVenue(); }),
                                                    [this] {
                                                      banner_.setIssue(host_->issue(), displayName_);
                                                      banner_.setStatus(host_->status());
                                                    });
  // Comes after host_ is built, because fireImmediately lets the listener run within this call and
  // it dereferences host_.
  display_.emplace(container.listen(
      playbackIssueDisplayControllerProvider,
      [this](const std::optional<PlaybackIssueDisplayState>&, const PlaybackIssueDisplayState& next) {
        note_ = next.statusNote;
        host_->setIssue(next.shownIssue);
        refresh();
      },
      {.fireImmediately = true}));
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this, [this] { refresh(); });
  refresh();
}

PlaybackIssueBannerHostModel::~PlaybackIssueBannerHostModel() {
  // Ends the subscription first, since its listener uses host_; the open question is answered
  // while host_ still exists.
  display_.reset();
  // A question still open counts as declined.
  if (auto answer = std::move(answer_)) answer->complete(false);
  host_.reset();
}

void PlaybackIssueBannerHostModel::refresh() {
  const auto& texts = l10n_.localizations();
  dialog_ = reporting::presentDiagnosticsConfirmDialog(texts, reporting::DiagnosticsDialogKind::venueRequest);
  statusNote_ = note_ ? q(playbackStatusMessage(texts, *note_)) : QString();
  Q_EMIT changed();
}

async::Future<bool> PlaybackIssueBannerHostModel::askVenue() {
  // A second question declines the first, so no caller is left waiting on a promise that answer_
  // no longer holds.
  if (answer_) answer_->complete(false);
  answer_ = std::make_shared<async::Promise<bool>>();
  auto future = answer_->future();
  refresh();
  return future;
}

void PlaybackIssueBannerHostModel::answerConfirm(bool confirmed) {
  async::QtEventLoop::dispatch([this, confirmed] {
    // Taking the promise out before refresh() makes confirmOpen false when QML reads it again.
    // Completing comes last, so a new question asked in response is not cleared here. A second
    // answer finds null and completes nothing.
    auto answer = std::move(answer_);
    answer_.reset();
    refresh();
    if (answer) answer->complete(confirmed);
  });
}

}  // namespace yosk::playback_health
