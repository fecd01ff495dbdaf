// A centred message with one action: an icon, a title, a body and a filled
// button that calls `action`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Item {
    id: root
    property string glyph
    property string title
    property string body
    property string actionLabel
    property var action

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(520, root.width - 32)
        spacing: 12
        Label {
            text: root.glyph
            font.pixelSize: 48
            color: AppTheme.primary
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "centeredTitle"
            text: root.title
            font.pixelSize: 22
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        Label {
            text: root.body
            color: AppTheme.lightGrey
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        Button {
            objectName: "centeredAction"
            text: root.actionLabel
            highlighted: true
            Layout.alignment: Qt.AlignHCenter
            onClicked: if (root.action) root.action()
        }
    }
}
