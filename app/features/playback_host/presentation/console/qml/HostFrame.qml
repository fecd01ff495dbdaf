// The frame of every console page: a header bar with the wordmark, the
// computer's name, the way to the computer settings and the way out with
// its confirmation; the page's content fills the rest.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

YoskScaffold {
    id: root
    required property var frame
    property bool showSettings: true
    default property alias content: body.data

    header: Item {
        implicitHeight: 64
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            spacing: 12
            YoskWordmark {
                wordmarkWidth: 104
                Layout.preferredWidth: width
                Layout.preferredHeight: height
                Layout.alignment: Qt.AlignVCenter
            }
            Label {
                objectName: "frameSubtitle"
                text: root.frame ? root.frame.subtitle : ""
                color: AppTheme.mutedGrey
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
            ConsoleIconButton {
                objectName: "frameSettings"
                visible: root.showSettings
                glyph: "⚙"
                label: L10n.t.hostComputerSettings
                onClicked: if (root.frame) root.frame.openSettings()
            }
            ConsoleIconButton {
                objectName: "frameExitIcon"
                visible: root.width < 600
                glyph: "⎋"
                label: L10n.t.hostExitApp
                onClicked: if (root.frame) root.frame.exitApp()
            }
            Button {
                objectName: "frameExit"
                visible: root.width >= 600
                flat: true
                text: "⎋  " + L10n.t.hostExitApp
                onClicked: if (root.frame) root.frame.exitApp()
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Qt.rgba(1, 1, 1, 0.12)
        }
    }

    Item {
        id: body
        anchors.fill: parent
    }

    HostExitDialog {
        frame: root.frame
    }
}
