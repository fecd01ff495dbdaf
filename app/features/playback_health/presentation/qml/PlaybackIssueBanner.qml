// The shown playback issue above the player's content: its symbol, the
// message, the error-report button (for issues support can act on) and a
// close button that hides the issue's kind for 30 minutes. Silent issues
// sit on a soft red, at-risk ones on amber. From 600 logical pixels one row;
// narrower, the report button goes under the message, to the right. It
// draws its view model (`model`): shown, message, icon, silent, hasReport,
// reportEnabled, reportLabel, closeLabel, report(), dismiss().
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Rectangle {
    id: root
    property var model: null
    readonly property bool wide: width >= 600

    visible: !!model && model.shown
    width: parent ? parent.width : implicitWidth
    implicitHeight: visible ? content.implicitHeight + 20 : 0
    color: model && model.silent ? "#5A2226" : "#5C4413"
    Behavior on color { ColorAnimation { duration: 200 } }

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16
        anchors.rightMargin: 6
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            PlaybackIssueGlyph {
                objectName: "playbackIssueIcon"
                kind: root.model ? root.model.icon : ""
                color: "white"
            }
            Label {
                objectName: "playbackIssueMessage"
                Layout.fillWidth: true
                text: root.model ? root.model.message : ""
                color: "white"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            Loader {
                active: root.wide && !!root.model && root.model.hasReport
                visible: active
                Layout.maximumWidth: root.width * 0.4
                sourceComponent: reportButton
            }
            ToolButton {
                objectName: "playbackIssueClose"
                Layout.alignment: Qt.AlignVCenter
                Accessible.name: root.model ? root.model.closeLabel : ""
                ToolTip.visible: hovered
                ToolTip.text: root.model ? root.model.closeLabel : ""
                onClicked: root.model.dismiss()
                contentItem: Text {
                    text: "\u2715"
                    color: "white"
                    font.pixelSize: 14
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
        Loader {
            active: !root.wide && !!root.model && root.model.hasReport
            visible: active
            Layout.alignment: Qt.AlignRight
            Layout.maximumWidth: root.width - 22
            sourceComponent: reportButton
        }
    }

    Component {
        id: reportButton
        Button {
            objectName: "playbackIssueReport"
            flat: true
            enabled: root.model && root.model.reportEnabled
            font.capitalization: Font.MixedCase
            contentItem: Label {
                text: root.model ? root.model.reportLabel : ""
                color: "white"
                elide: Text.ElideRight
                maximumLineCount: 1
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: root.model.report()
        }
    }
}
