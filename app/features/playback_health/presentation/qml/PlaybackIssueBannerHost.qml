// Where the player's shell puts the playback-issue banner: the banner of the
// shown issue and, when a report needs the venue's confirmation, the
// venue-request dialog (a tap beside it is a "no"). It draws its view model
// (`model`): banner, confirmOpen, confirmTitle, confirmBody, confirmLabel,
// cancelLabel, answerConfirm(confirmed).
import QtQuick
import QtQuick.Controls
import Yosk.Reporting

Item {
    id: root
    property var model: null

    width: parent ? parent.width : implicitWidth
    implicitHeight: banner.implicitHeight

    PlaybackIssueBanner {
        id: banner
        objectName: "playbackIssueBanner"
        width: root.width
        model: root.model ? root.model.banner : null
    }

    DiagnosticsConfirmDialog {
        namePrefix: "playbackIssueConfirm"
        parent: Overlay.overlay
        open: !!root.model && root.model.confirmOpen
        dismissible: true
        title: root.model ? root.model.confirmTitle : ""
        body: root.model ? root.model.confirmBody : ""
        confirmLabel: root.model ? root.model.confirmLabel : ""
        cancelLabel: root.model ? root.model.cancelLabel : ""
        onAnswered: (confirmed) => { if (root.model) root.model.answerConfirm(confirmed) }
    }
}
