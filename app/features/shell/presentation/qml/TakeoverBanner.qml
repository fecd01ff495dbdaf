// Remote control took playback over: the reason on an accent strip, with a
// close button that dismisses it (`dismissAction`).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Rectangle {
    id: root
    objectName: "takeoverBanner"
    property string message: ""
    property var dismissAction: null
    implicitHeight: Math.max(52, row.implicitHeight + 16)
    color: AppTheme.primary

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 12
        // Pause: two bars.
        Row {
            spacing: 4
            Layout.alignment: Qt.AlignVCenter
            Repeater {
                model: 2
                Rectangle { width: 5; height: 16; radius: 1; color: "#10131A" }
            }
        }
        Label {
            objectName: "takeoverMessage"
            Layout.fillWidth: true
            text: root.message
            color: "#10131A"
            font.pointSize: 13
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        ToolButton {
            objectName: "takeoverClose"
            text: "\u2715"
            Accessible.name: L10n.t.shellBannerClose
            ToolTip.visible: hovered
            ToolTip.text: L10n.t.shellBannerClose
            onClicked: if (root.dismissAction) root.dismissAction()
        }
    }
}
