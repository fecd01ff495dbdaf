// Zone, player and output: side by side with arrows when there is room,
// stacked otherwise.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Rectangle {
    id: root
    property string zone: ""
    property string player: ""
    property string output: ""
    readonly property bool wide: width >= 640
    implicitHeight: grid.implicitHeight + 24
    radius: 10
    color: "transparent"
    border.color: Qt.rgba(1, 1, 1, 0.18)
    Accessible.name: L10n.t.hostSetupSummaryZone + " " + zone + ", " + L10n.t.hostSetupSummaryPlayer.toLowerCase() + " "
                     + player + ", " + L10n.t.hostSetupSummaryOutput.toLowerCase() + " " + output

    GridLayout {
        id: grid
        anchors.fill: parent
        anchors.margins: 12
        columns: root.wide ? 5 : 1
        Repeater {
            model: [
                { label: L10n.t.hostSetupSummaryZone, value: root.zone },
                { label: "\u2192", value: "" },
                { label: L10n.t.hostSetupSummaryPlayer, value: root.player },
                { label: "\u2192", value: "" },
                { label: L10n.t.hostSetupSummaryOutput, value: root.output }
            ]
            ColumnLayout {
                required property var modelData
                visible: modelData.value !== "" || root.wide
                Layout.fillWidth: modelData.value !== ""
                Label { text: parent.modelData.label; color: AppTheme.mutedGrey; font.pixelSize: 12 }
                Label {
                    visible: parent.modelData.value !== ""
                    text: parent.modelData.value
                    font.weight: Font.DemiBold
                    maximumLineCount: 2
                    wrapMode: Text.WordWrap
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
        }
    }
}
