// The quiet status note (outside scheduled hours, a channel without
// tracks): an information icon and the note in small grey type.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Rectangle {
    id: root
    objectName: "playbackStatusNote"
    property string text: ""
    implicitHeight: Math.max(36, row.implicitHeight + 12)
    color: Qt.rgba(1, 1, 1, 0.04)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 10
        // Information: an "i" in a ring.
        Rectangle {
            width: 16; height: 16; radius: 8
            color: "transparent"
            border.color: AppTheme.mutedGrey
            border.width: 1.5
            Label { anchors.centerIn: parent; text: "i"; color: AppTheme.mutedGrey; font.pixelSize: 11; font.bold: true }
        }
        Label {
            objectName: "playbackStatusNoteText"
            Layout.fillWidth: true
            text: root.text
            color: AppTheme.mutedGrey
            font.pointSize: 12
            wrapMode: Text.Wrap
        }
    }
}
