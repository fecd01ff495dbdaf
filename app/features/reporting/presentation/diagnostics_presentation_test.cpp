/*
 * Checks the presentation functions and the gate question directly, with no QML, container or
 * event loop. Texts are compared with the real English and Vietnamese localizations, so a reworded
 * string must be changed here too.
 */
#include "features/reporting/presentation/diagnostics_presentation.h"

#include <gtest/gtest.h>

namespace yosk::reporting {
namespace {

using St = DiagnosticsUploadStatus;

// The long bodies are matched only at their start or end, while titles and buttons are matched
// whole. The dismissible flag is what separates the two kinds in behaviour: false for the remote
// request, true for the venue's own.
TEST(DiagnosticsPresentation, TheTwoDialogsInBothLanguages) {
  const i18n::AppLocalizationsEn en;
  const i18n::AppLocalizationsVi vi;
  const auto remote = presentDiagnosticsConfirmDialog(en, DiagnosticsDialogKind::remoteRequest);
  EXPECT_EQ(remote.title, "Yosk support has requested a diagnostics report");
  EXPECT_EQ(remote.confirm, "Allow and send");
  EXPECT_EQ(remote.cancel, "Don't send");
  EXPECT_TRUE(remote.body.ends_with("If you decline, nothing is sent."));
  EXPECT_FALSE(remote.dismissible);
  const auto venue = presentDiagnosticsConfirmDialog(en, DiagnosticsDialogKind::venueRequest);
  EXPECT_EQ(venue.title, "Send an error report to Yosk?");
  EXPECT_EQ(venue.confirm, "Send report");
  EXPECT_EQ(venue.cancel, "Cancel");
  EXPECT_TRUE(venue.body.starts_with("The app checks API/TLS"));
  EXPECT_TRUE(venue.dismissible);
  EXPECT_EQ(presentDiagnosticsConfirmDialog(vi, DiagnosticsDialogKind::venueRequest).title, "Gửi báo cáo lỗi cho Yosk?");
  EXPECT_EQ(presentDiagnosticsConfirmDialog(vi, DiagnosticsDialogKind::remoteRequest).confirm, "Cho phép và gửi");
}

TEST(DiagnosticsPresentation, TheCardFollowsTheUploadStatus) {
  const i18n::AppLocalizationsEn en;
  // One row per upload status, giving everything on the card that depends on it; the label is the
  // same for all and is checked in the loop.
  struct Case {
    St status;
    const char* button;
    bool enabled;
    const char* note;
    bool error;
  };
  const Case cases[] = {
      {St::idle, "Send", true,
       "Runs five technical health checks and sends their structured results with the device's redacted technical "
       "logs. Nothing is sent unless you tap the button.",
       false},
      {St::sending, "Sending…", false, "Sending…", false},
      {St::sent, "Send", true, "Sent to Yosk technical support.", false},
      {St::queued, "Send", true,
       "Saved on this device. It will be sent to Yosk technical support automatically when the connection allows.",
       false},
      {St::failed, "Send", true, "Could not send — check the network connection and try again.", true},
  };
  for (const auto& c : cases) {
    // Adds the numeric status to a failure message, as all rows share the same expectations.
    SCOPED_TRACE(static_cast<int>(c.status));
    const auto view = presentSendDiagnosticsCard(en, c.status);
    EXPECT_EQ(view.label, "Send error report");
    EXPECT_EQ(view.button, c.button);
    EXPECT_EQ(view.buttonEnabled, c.enabled);
    EXPECT_EQ(view.note, c.note);
    EXPECT_EQ(view.noteIsError, c.error);
  }
  const i18n::AppLocalizationsVi vi;
  EXPECT_EQ(presentSendDiagnosticsCard(vi, St::failed).note, "Không gửi được — hãy kiểm tra kết nối mạng rồi thử lại.");
}

// Walks the flag through a full cycle: none leaves it closed, the first waiting prompt opens it, a
// repeat is refused, and after close() a waiting prompt opens it again.
TEST(DiagnosticsGateQuestion, AsksOncePerWaitingPromptUntilAnswered) {
  using P = DiagnosticsRequestPrompt;
  DiagnosticsGateQuestion gate;
  EXPECT_FALSE(gate.update(P::none));
  EXPECT_TRUE(gate.update(P::awaitingConfirm));   // built while a request waits, or a new one
  EXPECT_FALSE(gate.update(P::awaitingConfirm));  // one dialog at a time
  EXPECT_TRUE(gate.open());
  gate.close();
  EXPECT_FALSE(gate.update(P::none));
  EXPECT_TRUE(gate.update(P::awaitingConfirm));
}

}  // namespace
}  // namespace yosk::reporting
