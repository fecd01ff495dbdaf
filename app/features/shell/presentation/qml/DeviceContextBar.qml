// Multi usage mode: which player these pages belong to, with the way back
// to the player list and to the computer settings.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Rectangle {
    id: root
    objectName: "deviceContextBar"
    property var app: null
    implicitHeight: 56
    color: Qt.rgba(0, 0, 0, 0.2)
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.08) }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 8
        ToolButton {
            objectName: "backToPlayerList"
            contentItem: NavGlyph { kind: "back"; color: "white" }
            ToolTip.visible: hovered
            ToolTip.text: L10n.t.shellBackToPlayerList
            Accessible.name: L10n.t.shellBackToPlayerList
            onClicked: root.app.backToPlayerList()
        }
        Flow {
            Layout.fillWidth: true
            spacing: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: L10n.format("shellDeviceContextSemantics",
                                         {zone: root.app.zoneName, player: root.app.playerName,
                                          output: root.app.outputLabel}) + L10n.localeName.substring(0, 0)
            Label {
                text: L10n.format("shellDeviceContext", {zone: root.app.zoneName, player: root.app.playerName})
                      + L10n.localeName.substring(0, 0)
                font.weight: Font.Bold
                color: "white"
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                text: L10n.format("shellOutput", {output: root.app.outputLabel}) + L10n.localeName.substring(0, 0)
                font.pixelSize: 12
                color: AppTheme.mutedGrey
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        ToolButton {
            objectName: "openComputerSettings"
            contentItem: NavGlyph { kind: "computer"; color: "white" }
            ToolTip.visible: hovered
            ToolTip.text: L10n.t.shellOpenComputerSettings
            Accessible.name: L10n.t.shellOpenComputerSettings
            onClicked: root.app.openComputerSettings()
        }
    }
}
