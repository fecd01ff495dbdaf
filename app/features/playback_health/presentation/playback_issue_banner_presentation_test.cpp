/*
 * Checks the wording and rules behind the playback issue banner as plain function calls, with no
 * window or QML engine. One test sends a table of issues through the message function in English
 * and Vietnamese. The other covers which categories may be reported, the note that goes with a
 * report, and the button's label and enabled state per upload status. The tests share no state, so
 * their order does not matter.
 */
#include "features/playback_health/presentation/playback_issue_banner_presentation.h"

#include <gtest/gtest.h>

namespace yosk::playback_health {
namespace {

using Cat = PlaybackIssueCategory;
using reporting::DiagnosticsUploadStatus;

TEST(PlaybackIssueBannerPresentationTest, MessagesInBothLanguages) {
  const i18n::AppLocalizationsEn en;
  const i18n::AppLocalizationsVi vi;
  struct Case {
    PlaybackHealthIssue issue;
    std::optional<std::string> name;
    const char* english;
  };
  // The missing-output category has two rows because a venue name changes its text, and cached
  // playback has two because its flag does: true reads as playing saved music, false as running
  // out.
  const std::vector<Case> cases = {
      {{Cat::serviceSideError}, {}, "Yosk is having trouble playing music; we're working on it."},
      {{Cat::audioOutputMissing}, "Bar 1", "No speaker found for Bar 1."},
      {{Cat::audioOutputMissing}, {}, "No speaker or audio output found."},
      {{Cat::storageUnavailable}, {}, "Device storage is full or not writable; music can't be saved for playback."},
      {{Cat::networkSlow}, {}, "The network is too slow to load music in time; playback may stop."},
      {{Cat::networkBlocked}, {}, "This network is blocking Yosk (Wi-Fi login page or firewall)."},
      {{Cat::offlineSilent}, {},
       "Lost connection to the server, so music stopped. It will resume when the connection is back."},
      {{Cat::offlinePlayingFromCache, true}, {}, "Lost connection to the server — playing music saved on this device"},
      {{Cat::offlinePlayingFromCache, false}, {},
       "Lost connection to the server — saved music is running out and may stop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.english);
    EXPECT_EQ(playbackIssueMessage(en, c.issue, c.name), c.english);
    // English is compared word for word, Vietnamese only loosely: a translation may be reworded
    // freely, but one that is empty or falls back to the English text fails.
    const auto vietnamese = playbackIssueMessage(vi, c.issue, c.name);
    EXPECT_FALSE(vietnamese.empty());
    EXPECT_NE(vietnamese, c.english);
    if (c.name) {
      EXPECT_NE(vietnamese.find(*c.name), std::string::npos);
    }
  }
  EXPECT_EQ(playbackStatusMessage(en, PlaybackStatusNote::outsideScheduledHours), "Outside scheduled hours");
  EXPECT_EQ(playbackStatusMessage(en, PlaybackStatusNote::channelHasNoTracks), "This channel has no tracks yet");
}

TEST(PlaybackIssueBannerPresentationTest, ReportButtonByCategoryAndStatus) {
  // Together the two loops name the same seven categories as the message table above.
  for (auto c : {Cat::offlinePlayingFromCache, Cat::offlineSilent}) EXPECT_FALSE(playbackIssueAllowsReport(c));
  for (auto c : {Cat::networkBlocked, Cat::networkSlow, Cat::storageUnavailable, Cat::audioOutputMissing,
                 Cat::serviceSideError}) {
    EXPECT_TRUE(playbackIssueAllowsReport(c));
  }
  EXPECT_EQ(playbackIssueReportNote(Cat::networkSlow), "playback_issue=network_slow");
  const i18n::AppLocalizationsEn en;
  struct Case {
    DiagnosticsUploadStatus status;
    const char* label;
    bool enabled;
  };
  // A failed upload offers the button again as if idle, while a queued one keeps it disabled
  // because the report is already saved for later.
  for (const auto& c : {Case{DiagnosticsUploadStatus::idle, "Send report", true},
                        Case{DiagnosticsUploadStatus::failed, "Send report", true},
                        Case{DiagnosticsUploadStatus::sending, "Sending…", false},
                        Case{DiagnosticsUploadStatus::sent, "Sent", false},
                        Case{DiagnosticsUploadStatus::queued, "Saved, will send later", false}}) {
    EXPECT_EQ(playbackIssueReportLabel(en, c.status), c.label);
    EXPECT_EQ(playbackIssueReportEnabled(c.status), c.enabled) << c.label;
  }
}

}  // namespace
}  // namespace yosk::playback_health
