// The strip that tells the venue its station was unpublished, with a close
// button that runs `dismissAction`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Rectangle {
    id: root
    property var dismissAction: null
    implicitHeight: 52
    color: "#D3A56D"
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 12
        RadioGlyph { color: "#1A1208" }
        Label {
            Layout.fillWidth: true
            text: L10n.t.stationStoppedBanner
            color: "#1A1208"
            wrapMode: Text.Wrap
        }
        ToolButton {
            objectName: "bannerClose"
            text: "\u2715"
            Accessible.name: L10n.t.stationClose
            ToolTip.visible: hovered
            ToolTip.text: L10n.t.stationClose
            onClicked: if (root.dismissAction) root.dismissAction()
        }
    }
}
