/*
 * Maps issue categories, status notes and upload statuses to text keys, icon names and button
 * rules. The functions keep no state, so the result depends only on the arguments. Category and
 * status are judged separately here, and the view model combines them for the report button.
 */
#include "features/playback_health/presentation/playback_issue_banner_presentation.h"

namespace yosk::playback_health {

// Lists the exceptions, so a newly added category offers a report unless it is named here.
bool playbackIssueAllowsReport(PlaybackIssueCategory category) {
  return category != PlaybackIssueCategory::offlinePlayingFromCache && category != PlaybackIssueCategory::offlineSilent;
}

// For networkSlow this gives "playback_issue=network_slow".
std::string playbackIssueReportNote(PlaybackIssueCategory category) {
  return "playback_issue=" + std::string(playbackIssueWireText(category));
}

std::string playbackIssueMessage(const i18n::AppLocalizations& texts, const PlaybackHealthIssue& issue,
                                 const std::optional<std::string>& displayName) {
  switch (issue.category) {
    case PlaybackIssueCategory::serviceSideError: return texts.text("playbackIssueServiceSideError");
    case PlaybackIssueCategory::audioOutputMissing:
      // Presence alone decides: a display name that is set but empty still picks the named text.
      return displayName ? texts.format("playbackIssueAudioOutputMissingNamed", {{"name", *displayName}})
                         : texts.text("playbackIssueAudioOutputMissing");
    case PlaybackIssueCategory::storageUnavailable: return texts.text("playbackIssueStorageUnavailable");
    case PlaybackIssueCategory::networkSlow: return texts.text("playbackIssueNetworkSlow");
    case PlaybackIssueCategory::networkBlocked: return texts.text("playbackIssueNetworkBlocked");
    case PlaybackIssueCategory::offlineSilent: return texts.text("playbackIssueOfflineSilent");
    case PlaybackIssueCategory::offlinePlayingFromCache:
      // The one category with two texts: nextTrackCached true gives the cached text, false the one
      // about running out.
      return texts.text(issue.nextTrackCached ? "playbackIssueOfflineCached" : "playbackIssueOfflineRunningOut");
  }
  // Reached only by a value outside the cases above, which then shows an empty message.
  return "";
}

std::string playbackStatusMessage(const i18n::AppLocalizations& texts, PlaybackStatusNote note) {
  // Every note other than outsideScheduledHours gets the no-tracks text, so a third note would
  // need its own branch.
  return texts.text(note == PlaybackStatusNote::outsideScheduledHours ? "playbackStatusOutsideScheduledHours"
                                                                      : "playbackStatusChannelHasNoTracks");
}

std::string_view playbackIssueIconName(PlaybackIssueCategory category) {
  switch (category) {
    case PlaybackIssueCategory::offlinePlayingFromCache:
    case PlaybackIssueCategory::offlineSilent: return "cloudOff";
    case PlaybackIssueCategory::networkBlocked: return "wifiOff";
    case PlaybackIssueCategory::networkSlow: return "networkCheck";
    case PlaybackIssueCategory::storageUnavailable: return "storage";
    case PlaybackIssueCategory::audioOutputMissing: return "speakerMuted";
    case PlaybackIssueCategory::serviceSideError: return "errorOutline";
  }
  // A value outside the cases still gets a symbol, the same as for serviceSideError.
  return "errorOutline";
}

// A failed report can be tried again at once; sending, sent and queued keep the button disabled.
bool playbackIssueReportEnabled(reporting::DiagnosticsUploadStatus status) {
  return status == reporting::DiagnosticsUploadStatus::idle || status == reporting::DiagnosticsUploadStatus::failed;
}

std::string playbackIssueReportLabel(const i18n::AppLocalizations& texts, reporting::DiagnosticsUploadStatus status) {
  switch (status) {
    case reporting::DiagnosticsUploadStatus::sending: return texts.text("playbackIssueSending");
    case reporting::DiagnosticsUploadStatus::sent: return texts.text("playbackIssueSent");
    case reporting::DiagnosticsUploadStatus::queued: return texts.text("playbackIssueQueued");
    // Idle and failed both land here, the same two statuses that enable the button, so a failure
    // shows as the offer to send again.
    default: return texts.text("playbackIssueSendReport");
  }
}

}  // namespace yosk::playback_health
