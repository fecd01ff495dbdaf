#pragma once
// What the diagnostics screens show and decide, in plain C++: the two
// confirmation dialogs (support's remote request, the venue's own request),
// the settings card by upload status, and the gate's one open question.
#include <string>

#include "core/i18n/app_localizations.h"
#include "features/reporting/application/diagnostics_controllers.h"
#include "features/reporting/domain/diagnostics_upload_status.h"

namespace yosk::reporting {

enum class DiagnosticsDialogKind {
  // Support asked through the gateway; shown by the gate, not dismissible.
  remoteRequest,
  // The venue asked (the settings card, the playback-issue banner); a tap
  // beside it closes it as a "no".
  venueRequest,
};

struct DiagnosticsConfirmDialogView {
  std::string title, body, confirm, cancel;
  bool dismissible = false;
};
DiagnosticsConfirmDialogView presentDiagnosticsConfirmDialog(const i18n::AppLocalizations& texts,
                                                             DiagnosticsDialogKind kind);

struct SendDiagnosticsCardView {
  std::string label, button;
  bool buttonEnabled = true;
  std::string note;
  // Drawn in the error colour.
  bool noteIsError = false;
};
SendDiagnosticsCardView presentSendDiagnosticsCard(const i18n::AppLocalizations& texts,
                                                   DiagnosticsUploadStatus status);

// The gate asks once per remote request: a prompt that waits opens the
// question unless one is open; the answer closes it.
class DiagnosticsGateQuestion {
 public:
  // On every prompt change and when the gate is built: true when the
  // question is to be shown now.
  bool update(DiagnosticsRequestPrompt prompt);
  bool open() const { return open_; }
  void close() { open_ = false; }

 private:
  bool open_ = false;
};

}  // namespace yosk::reporting
