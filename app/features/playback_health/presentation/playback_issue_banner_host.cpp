/*
 * Keeps the state behind the issue banner and runs its report: ask for consent, send the
 * diagnostics, then wait until a queued upload is delivered. Outside effects go through the ports,
 * which portsFor binds to a provider container. The state is shared with running coroutines and
 * can outlive the host; after each wait they check the mounted flag and a generation number,
 * raised whenever the issue's category changes, and drop a result that no longer belongs to the
 * banner.
 */
#include "features/playback_health/presentation/playback_issue_banner_host.h"

#include "core/async/attempt.h"
#include "core/async/event_loop.h"
#include "features/playback_health/application/playback_issue_display_controller.h"
#include "features/playback_health/presentation/playback_issue_banner_presentation.h"
#include "features/reporting/application/diagnostics_controllers.h"
#include "features/settings/application/telemetry_consent_providers.h"

namespace yosk::playback_health {

using reporting::DiagnosticsUploadStatus;

const di::Provider<PlaybackIssueReportSender> playbackIssueReportSenderProvider(
    "playbackIssueReportSenderProvider", [](di::Ref ref) -> PlaybackIssueReportSender {
      return [ref](PlaybackIssueCategory category) {
        return ref.read(reporting::diagnosticsUploadControllerProvider.notifier())
            ->send(reporting::DiagnosticsTrigger::user, playbackIssueReportNote(category));
      };
    });

struct PlaybackIssueBannerHost::State {
  Ports ports;
  std::function<void()> changed;
  std::optional<PlaybackHealthIssue> issue;
  DiagnosticsUploadStatus status = DiagnosticsUploadStatus::idle;
  std::uint64_t generation = 0;
  bool mounted = true;
  std::shared_ptr<async::Subscription> following;

  void setStatus(DiagnosticsUploadStatus next) {
    status = next;
    if (changed) changed();
  }
  void stopFollowing() {
    // Let go once the current call has returned: it may be the listener's own.
    if (!following) return;
    // Moving it out first empties the member, so a repeated call returns early. The posted empty
    // function holds the last reference until a later turn of the loop; without it a listener that
    // stops itself would destroy the function it is running in.
    auto held = std::move(following);
    held->cancel();
    async::EventLoop::current().post([held] {});
  }
};

namespace {

std::optional<PlaybackIssueCategory> categoryOf(const std::optional<PlaybackHealthIssue>& issue) {
  return issue ? std::optional(issue->category) : std::nullopt;
}

}  // namespace

// Takes the pointer by value, so the coroutine keeps the state alive if the host is destroyed
// during a wait.
async::Future<void> PlaybackIssueBannerHost::runReport(std::shared_ptr<State> s) {
  if (!s->issue || !playbackIssueAllowsReport(s->issue->category)) co_return;
  // Copied before the first wait, as the issue may be replaced or gone when the coroutine resumes.
  const auto category = s->issue->category;
  const auto generation = s->generation;
  auto asking = async::attempt([&] { return s->ports.confirm(); });
  auto confirmed = co_await asking;
  // A question that fails counts as a refusal: nothing is sent and the status stays as it was.
  if (confirmed.failed() || !confirmed.value()) co_return;
  // If the category changed while the question was open, say from generation 3 to 4, the consent
  // was for another issue and nothing is sent.
  if (!s->mounted || s->generation != generation) co_return;
  s->setStatus(DiagnosticsUploadStatus::sending);
  auto sending = async::attempt([&] { return s->ports.send(category); });
  auto sent = co_await sending;
  // Here the send has already happened; only its outcome is dropped, so that it does not appear
  // under another issue.
  if (!s->mounted || s->generation != generation) co_return;
  s->stopFollowing();
  // None: another send was running; the banner offers the report again.
  const auto status = sent.failed() ? DiagnosticsUploadStatus::failed : sent.value().value_or(DiagnosticsUploadStatus::idle);
  s->setStatus(status);
  if (status == DiagnosticsUploadStatus::queued) follow(s, generation);
}

void PlaybackIssueBannerHost::follow(const std::shared_ptr<State>& s, std::uint64_t generation) {
  const auto runId = s->ports.awaitedRunId ? s->ports.awaitedRunId() : std::nullopt;
  if (!runId) return;
  // The run may have been delivered before anyone listened, and waiting for its id would then
  // never end. Check and listen follow each other without a wait between them.
  if (s->ports.wasDelivered(*runId)) {
    s->setStatus(DiagnosticsUploadStatus::sent);
    return;
  }
  // The state owns the subscription and the subscription owns this callback; a strong pointer
  // would close a cycle and keep the state alive.
  std::weak_ptr<State> weak = s;
  s->following = std::make_shared<async::Subscription>(
      s->ports.deliveredRunIds().listen([weak, runId = *runId, generation](const std::string& id) {
        auto state = weak.lock();
        if (!state || id != runId) return;
        state->stopFollowing();
        if (state->mounted && state->generation == generation) state->setStatus(DiagnosticsUploadStatus::sent);
      }));
}

// The ports hold a bare pointer, so the container has to outlive them and any report still using
// them.
PlaybackIssueBannerHost::Ports PlaybackIssueBannerHost::portsFor(di::ProviderContainer& container,
                                                                std::function<async::Future<bool>()> askVenue) {
  auto* c = &container;
  Ports ports;
  ports.confirm = [c, askVenue = std::move(askVenue)] {
    // Read at each report, so a changed setting applies to the next one. With it on, askVenue is
    // not called.
    if (c->read(settings::telemetryAutoShipProvider)) return async::Future<bool>::value(true);
    return askVenue();
  };
  ports.send = [c](PlaybackIssueCategory category) { return c->read(playbackIssueReportSenderProvider)(category); };
  ports.awaitedRunId = [c] { return c->read(reporting::diagnosticsUploadControllerProvider.notifier())->awaitedRunId(); };
  ports.wasDelivered = [c](const std::string& runId) {
    return c->read(reporting::diagnosticsUploadControllerProvider.notifier())->wasQueuedRunDelivered(runId);
  };
  ports.deliveredRunIds = [c] {
    return c->read(reporting::diagnosticsUploadControllerProvider.notifier())->deliveredQueuedRunIds();
  };
  ports.dismiss = [c](PlaybackIssueCategory category) {
    c->read(playbackIssueDisplayControllerProvider.notifier())->dismiss(category);
  };
  return ports;
}

PlaybackIssueBannerHost::PlaybackIssueBannerHost(Ports ports, std::function<void()> changed)
    : state_(std::make_shared<State>()) {
  state_->ports = std::move(ports);
  state_->changed = std::move(changed);
}

// Clears the callback as well as the flag, so a report that resumes later cannot call into the
// former owner. Must run where the loop is current if a delivery is being followed.
PlaybackIssueBannerHost::~PlaybackIssueBannerHost() {
  state_->mounted = false;
  state_->changed = nullptr;
  state_->stopFollowing();
}

void PlaybackIssueBannerHost::setIssue(std::optional<PlaybackHealthIssue> issue) {
  // No issue counts as a category of its own, so an issue that goes and returns starts again at
  // idle. A new issue of the same category keeps the status and lets a running report finish.
  const bool otherCategory = categoryOf(issue) != categoryOf(state_->issue);
  state_->issue = std::move(issue);
  if (otherCategory) {
    ++state_->generation;
    state_->stopFollowing();
    state_->status = DiagnosticsUploadStatus::idle;
  }
  if (state_->changed) state_->changed();
}

const std::optional<PlaybackHealthIssue>& PlaybackIssueBannerHost::issue() const { return state_->issue; }
DiagnosticsUploadStatus PlaybackIssueBannerHost::status() const { return state_->status; }
// Same condition as the one at the start of runReport, so a report is offered exactly when it
// would get past that check.
bool PlaybackIssueBannerHost::hasReport() const {
  return state_->issue && playbackIssueAllowsReport(state_->issue->category);
}

async::Future<void> PlaybackIssueBannerHost::report() { return runReport(state_); }

// Only passes the category on; the issue held here stays until setIssue replaces it.
void PlaybackIssueBannerHost::dismiss() {
  if (state_->issue && state_->ports.dismiss) state_->ports.dismiss(state_->issue->category);
}

}  // namespace yosk::playback_health
