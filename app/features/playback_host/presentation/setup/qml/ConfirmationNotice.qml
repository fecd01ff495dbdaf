// A verified mark and a text on a tinted box.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Rectangle {
    id: root
    property string text: ""
    implicitHeight: row.implicitHeight + 24
    radius: 10
    color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.12)
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        Label { text: "\u2714"; color: AppTheme.primary; font.pixelSize: 16 }
        Label {
            objectName: "confirmationNotice"
            text: root.text
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }
}
