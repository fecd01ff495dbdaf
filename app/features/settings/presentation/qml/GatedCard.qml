// A bordered card with an hourglass and one explanatory text.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Rectangle {
    id: root
    property string text
    width: parent ? parent.width : implicitWidth
    implicitHeight: row.implicitHeight + 32
    radius: 12
    color: AppTheme.surface
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.08)
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        Label { text: "\u231B"; font.pixelSize: 20; color: AppTheme.lightGrey }
        Label {
            objectName: "gatedText"
            text: root.text
            color: "white"
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }
}
