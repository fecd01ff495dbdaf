// Support's request for a diagnostics report, put to the venue unless
// telemetry auto-ship already allows it: one dialog at a time, not
// dismissible by a tap beside it. It draws its view model (`model`):
// remoteRequestOpen, remoteTitle, remoteBody, remoteConfirm, remoteCancel,
// answerRemote(confirmed). The player's screens sit beside it unchanged.
import QtQuick

DiagnosticsConfirmDialog {
    property var model: null
    namePrefix: "diagnosticsRemote"
    open: !!model && model.remoteRequestOpen
    dismissible: false
    title: model ? model.remoteTitle : ""
    body: model ? model.remoteBody : ""
    confirmLabel: model ? model.remoteConfirm : ""
    cancelLabel: model ? model.remoteCancel : ""
    privacyPolicyFailure: model ? model.privacyPolicyFailure : ""
    onAnswered: (confirmed) => { if (model) model.answerRemote(confirmed) }
    onPrivacyPolicyRequested: if (model) model.openPrivacyPolicy()
}
