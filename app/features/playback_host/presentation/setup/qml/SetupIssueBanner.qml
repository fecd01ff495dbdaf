// The one issue of the page, on a tinted box, announced as it appears.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Rectangle {
    id: root
    objectName: "hostSetupIssue"
    property string text: ""
    implicitHeight: row.implicitHeight + 24
    radius: 10
    color: Qt.rgba(AppTheme.error.r, AppTheme.error.g, AppTheme.error.b, 0.14)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        Label { text: "\u26a0"; color: AppTheme.error; font.pixelSize: 18 }
        Label {
            objectName: "hostSetupIssueText"
            text: root.text
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }
}
