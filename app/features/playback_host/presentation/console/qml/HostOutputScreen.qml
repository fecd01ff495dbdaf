// The page of a player's "output" route: pause first, then pick, test and
// save a new output.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

Item {
    id: root
    required property var screen

    YoskScaffold {
        anchors.fill: parent
        visible: !root.screen.ready
        BusyIndicator { anchors.centerIn: parent }
    }

    HostFrame {
        anchors.fill: parent
        visible: root.screen.ready
        frame: root.screen.frame

        Flickable {
            anchors.fill: parent
            contentHeight: column.implicitHeight + 48
            clip: true
            ColumnLayout {
                id: column
                width: Math.min(800, parent.width - 48)
                x: (parent.width - width) / 2
                y: 24
                spacing: 16

                RowLayout {
                    ConsoleIconButton { objectName: "back"; glyph: "←"; label: L10n.t.hostBack; onClicked: root.screen.leave() }
                    Label { text: L10n.t.hostChangeOutput; font.pixelSize: 24; font.weight: Font.DemiBold }
                }
                Label { objectName: "explanation"; text: root.screen.explanation; wrapMode: Text.WordWrap; Layout.fillWidth: true }
                Label {
                    visible: !root.screen.multi
                    text: root.screen.currentOutputLine
                }
                DeviceBindingSummary {
                    visible: root.screen.multi
                    Layout.fillWidth: true
                    zone: root.screen.zoneName
                    player: root.screen.playerName
                    output: root.screen.outputName
                    accessibleLabel: root.screen.bindingLabel
                }

                Frame {
                    objectName: "pauseRequired"
                    visible: root.screen.pauseRequired
                    Layout.fillWidth: true
                    RowLayout {
                        anchors.fill: parent
                        spacing: 12
                        Label { text: "❚❚"; color: "#FFB74D"; font.pixelSize: 20 }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Label { text: root.screen.pauseTitle; font.weight: Font.DemiBold }
                            Label { text: root.screen.pauseSubtitle; color: AppTheme.mutedGrey; wrapMode: Text.WordWrap; Layout.fillWidth: true }
                        }
                        Button { objectName: "pause"; highlighted: true; text: L10n.t.hostPause; onClicked: root.screen.pause() }
                    }
                }
                Button {
                    objectName: "pauseCancel"
                    visible: root.screen.pauseRequired
                    flat: true
                    text: L10n.t.hostCancel
                    onClicked: root.screen.leave()
                }

                Loader {
                    objectName: "pickerArea"
                    Layout.fillWidth: true
                    active: root.screen.picker !== null
                    sourceComponent: OutputPickerPanel { picker: root.screen.picker }
                }
            }
        }
    }
}
