#pragma once
// What stands behind the playback-issue banner, decided without a window:
// whether the shown issue offers an error report, the report's way (the
// venue's confirmation unless telemetry auto-ship is on, then a user request
// tagged with the issue), the upload status the banner shows and its
// following of a report stored for later. A status belongs to one category:
// another category brings the banner back to "Send report" and a late
// answer for the old one is ignored. Loop thread only.
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/di/di.h"
#include "features/playback_health/application/playback_health.h"
#include "features/reporting/domain/diagnostics_upload_status.h"

namespace yosk::playback_health {

using PlaybackIssueReportSender =
    std::function<async::Future<std::optional<reporting::DiagnosticsUploadStatus>>(PlaybackIssueCategory)>;

// A user request with the note "playback_issue=<wire text>" through the
// player's diagnostics upload controller; none while another send runs.
extern const di::Provider<PlaybackIssueReportSender> playbackIssueReportSenderProvider;

class PlaybackIssueBannerHost {
 public:
  struct Ports {
    // True when the report may go (confirmPlaybackIssueReport).
    std::function<async::Future<bool>()> confirm;
    PlaybackIssueReportSender send;
    // The run the upload controller waits for after a queued send.
    std::function<std::optional<std::string>()> awaitedRunId;
    std::function<bool(const std::string&)> wasDelivered;
    std::function<async::Stream<std::string>()> deliveredRunIds;
    std::function<void(PlaybackIssueCategory)> dismiss;
  };
  // The player's own: auto-ship answers at once, else `askVenue` shows the
  // venue-request dialog; the upload controller and the display controller
  // of `container`, which must outlive the host.
  static Ports portsFor(di::ProviderContainer& container, std::function<async::Future<bool>()> askVenue);

  // `changed` runs after every change of the issue or the status.
  PlaybackIssueBannerHost(Ports ports, std::function<void()> changed);
  ~PlaybackIssueBannerHost();
  PlaybackIssueBannerHost(const PlaybackIssueBannerHost&) = delete;
  PlaybackIssueBannerHost& operator=(const PlaybackIssueBannerHost&) = delete;

  void setIssue(std::optional<PlaybackHealthIssue> issue);
  const std::optional<PlaybackHealthIssue>& issue() const;
  reporting::DiagnosticsUploadStatus status() const;
  bool hasReport() const;

  // The report button; nothing without a report action.
  async::Future<void> report();
  // The close button: hides the issue's category for 30 minutes.
  void dismiss();

 private:
  struct State;
  static async::Future<void> runReport(std::shared_ptr<State> s);
  static void follow(const std::shared_ptr<State>& s, std::uint64_t generation);
  std::shared_ptr<State> state_;
};

}  // namespace yosk::playback_health
