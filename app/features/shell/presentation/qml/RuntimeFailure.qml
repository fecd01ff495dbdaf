// The failure layout: in single usage mode the message with "Try again"
// (and another output when the problem is the output), in multi usage mode
// the way back to the player list. The decisions are the model's.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets
import Yosk.HostConsole

YoskScaffold {
    id: root
    objectName: "runtimeFailure"
    property var app: null
    readonly property bool single: app && app.runtimeState === "singleFailure"
    readonly property color warning: "#F2B84B"

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth
        ColumnLayout {
            width: Math.min(parent.width - 48, 520)
            x: (parent.width - width) / 2
            y: Math.max(24, (root.height - implicitHeight) / 2)
            spacing: 16

            Item {
                objectName: "failureIcon"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 40; implicitHeight: 40
                NavGlyph {
                    anchors.fill: parent
                    kind: !root.single ? "speakers" : (root.app.failureConcernsOutput ? "speakerOff" : "musicOff")
                    filled: false
                    color: root.warning
                }
            }
            Label {
                objectName: "failureMessage"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: "white"
                font.pixelSize: 16
                text: L10n.t[root.app.failureMessageKey] || ""
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            Label {
                objectName: "failureDetail"
                visible: root.app.failureShowsDetail
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: root.warning
                text: L10n.t.runtimeFailureDetail
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            Flow {
                Layout.alignment: Qt.AlignHCenter
                spacing: 12
                Button {
                    objectName: "retryButton"
                    visible: root.single
                    enabled: !root.app.busy
                    text: L10n.t.runtimeTryAgain
                    icon.source: ""
                    BusyIndicator {
                        visible: root.app.busy
                        running: visible
                        width: 20; height: 20
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: parent.left
                        anchors.leftMargin: 6
                    }
                    onClicked: root.app.retry()
                }
                Button {
                    objectName: "openPlayerListButton"
                    visible: !root.single
                    text: "\u2190  " + L10n.t.runtimeOpenPlayerList
                    onClicked: root.app.backToPlayerList()
                }
            }
            Rectangle {
                visible: root.single && root.app.failureConcernsOutput
                Layout.fillWidth: true
                height: 1
                color: Qt.rgba(1, 1, 1, 0.12)
            }
            Label {
                objectName: "otherOutputs"
                visible: root.single && root.app.failureConcernsOutput
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                color: AppTheme.mutedGrey
                text: L10n.t.runtimeOtherOutputs
            }
            // Saving waits while a retry runs; a save shows through the next snapshot.
            Loader {
                objectName: "failureOutputPicker"
                active: root.single && root.app.failureConcernsOutput && !!root.app.outputPicker
                visible: active
                Layout.fillWidth: true
                sourceComponent: OutputPickerPanel { picker: root.app.outputPicker }
            }
        }
    }
}
