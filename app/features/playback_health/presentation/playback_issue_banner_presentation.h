#pragma once
// What the playback-issue banner shows for an issue, decided without a
// window: its message, its symbol, whether it offers an error report, and
// the report button's label and enablement by upload status.
#include <optional>
#include <string>
#include <string_view>

#include "core/i18n/app_localizations.h"
#include "features/playback_health/application/playback_health.h"
#include "features/reporting/domain/diagnostics_upload_status.h"

namespace yosk::playback_health {

// False for the two offline categories: support cannot act on them.
bool playbackIssueAllowsReport(PlaybackIssueCategory category);
// "playback_issue=" and the category's wire text.
std::string playbackIssueReportNote(PlaybackIssueCategory category);

std::string playbackIssueMessage(const i18n::AppLocalizations& texts, const PlaybackHealthIssue& issue,
                                 const std::optional<std::string>& displayName);
std::string playbackStatusMessage(const i18n::AppLocalizations& texts, PlaybackStatusNote note);

// The symbol's name: "cloudOff", "wifiOff", "networkCheck", "storage",
// "speakerMuted" or "errorOutline".
std::string_view playbackIssueIconName(PlaybackIssueCategory category);

bool playbackIssueReportEnabled(reporting::DiagnosticsUploadStatus status);
std::string playbackIssueReportLabel(const i18n::AppLocalizations& texts, reporting::DiagnosticsUploadStatus status);

// From this width on the banner is one row; narrower, the report button
// sits under the message.
inline constexpr double kPlaybackIssueBannerRowWidth = 600;

}  // namespace yosk::playback_health
