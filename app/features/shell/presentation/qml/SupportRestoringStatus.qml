// Support has ended and the venue's playback comes back: a small spinner
// and "Restoring playback…", announced once to screen readers.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Rectangle {
    id: root
    objectName: "supportRestoring"
    implicitHeight: 44
    color: Qt.rgba(AppTheme.secondary.r, AppTheme.secondary.g, AppTheme.secondary.b, 0.12)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: L10n.t.shellSupportRestoringAnnouncement

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 12
        BusyIndicator { running: true; Layout.preferredWidth: 20; Layout.preferredHeight: 20 }
        Label {
            objectName: "supportRestoringText"
            Layout.fillWidth: true
            text: L10n.t.shellSupportRestoring
            color: "white"
        }
    }
}
