/*
 * Turns an upload status or dialog kind into localized texts and flags, without Qt and without
 * keeping state between calls. The one piece of state is the gate's open flag, which update() sets
 * and close() clears.
 */
#include "features/reporting/presentation/diagnostics_presentation.h"

namespace yosk::reporting {

DiagnosticsConfirmDialogView presentDiagnosticsConfirmDialog(const i18n::AppLocalizations& texts,
                                                             DiagnosticsDialogKind kind) {
  if (kind == DiagnosticsDialogKind::remoteRequest) {
    return {texts.text("diagnosticsRemoteTitle"), texts.text("diagnosticsRemoteBody"),
            texts.text("diagnosticsRemoteConfirm"), texts.text("diagnosticsRemoteCancel"), false};
  }
  return {texts.text("diagnosticsVenueTitle"), texts.text("diagnosticsVenueBody"), texts.text("diagnosticsVenueConfirm"),
          texts.text("diagnosticsVenueCancel"), true};
}

SendDiagnosticsCardView presentSendDiagnosticsCard(const i18n::AppLocalizations& texts,
                                                   DiagnosticsUploadStatus status) {
  SendDiagnosticsCardView view;
  view.label = texts.text("diagnosticsCardLabel");
  // Sending is the one status that blocks the button; after queued or failed the venue can send
  // again.
  const bool sending = status == DiagnosticsUploadStatus::sending;
  view.button = texts.text(sending ? "diagnosticsCardSending" : "diagnosticsCardSend");
  view.buttonEnabled = !sending;
  switch (status) {
    case DiagnosticsUploadStatus::idle: view.note = texts.text("diagnosticsNoteIdle"); break;
    case DiagnosticsUploadStatus::sending: view.note = texts.text("diagnosticsNoteSending"); break;
    case DiagnosticsUploadStatus::sent: view.note = texts.text("diagnosticsNoteSent"); break;
    case DiagnosticsUploadStatus::queued: view.note = texts.text("diagnosticsNoteQueued"); break;
    case DiagnosticsUploadStatus::failed: view.note = texts.text("diagnosticsNoteFailed"); break;
  }
  view.noteIsError = status == DiagnosticsUploadStatus::failed;
  return view;
}

bool DiagnosticsGateQuestion::update(DiagnosticsRequestPrompt prompt) {
  // With none, awaitingConfirm, awaitingConfirm the results are false, true, false. A prompt that
  // returns to none does not close an open question; that takes close().
  if (prompt != DiagnosticsRequestPrompt::awaitingConfirm || open_) return false;
  open_ = true;
  return true;
}

}  // namespace yosk::reporting
