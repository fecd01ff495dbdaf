// The wizard's frame: the wordmark and "Cancel setup", then, in a scrolling
// body at most 800 wide, the progress strip, the title, the page, the issue
// banner and the Back / primary actions.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

YoskScaffold {
    id: root
    property var setup: null
    // The page, placed under the title.
    property alias pageContent: pageHolder.data
    readonly property real margin: AppTheme.isCompact(width) ? 16 : 32

    header: RowLayout {
        spacing: 8
        YoskWordmark {
            id: wordmark
            wordmarkHeight: 28
            Layout.preferredHeight: 28
            Layout.preferredWidth: 28 * wordmark.aspect
            Layout.margins: 16
        }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "hostSetupCancel"
            visible: root.setup && root.setup.showCancel
            enabled: root.setup && root.setup.cancelEnabled
            flat: true
            text: L10n.t.hostSetupCancel
            Layout.rightMargin: 16
            onClicked: root.setup.cancel()
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        onMovementStarted: forceActiveFocus()  // puts the keyboard away

        ContentBounds {
            width: scroller.width
            height: column.implicitHeight + 32
            maxWidth: 800

            ColumnLayout {
                id: column
                x: root.margin
                y: 16
                width: parent.width - 2 * root.margin
                spacing: 16

                SetupProgress {
                    Layout.fillWidth: true
                    setup: root.setup
                }
                Label {
                    objectName: "hostSetupTitle"
                    text: root.setup ? root.setup.title : ""
                    Accessible.role: Accessible.Heading
                    font.pixelSize: 26
                    font.bold: true
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
                Item {
                    id: pageHolder
                    Layout.fillWidth: true
                    implicitHeight: childrenRect.height
                }
                SetupIssueBanner {
                    visible: root.setup && root.setup.issue !== ""
                    text: root.setup ? root.setup.issue : ""
                    Layout.fillWidth: true
                }
                RowLayout {
                    visible: root.setup && root.setup.showActions
                    Layout.fillWidth: true
                    Button {
                        objectName: "hostSetupBack"
                        visible: root.setup && root.setup.showBack
                        enabled: root.setup && root.setup.backEnabled
                        flat: true
                        icon.name: "go-previous"
                        text: "\u2190  " + L10n.t.hostSetupBack
                        onClicked: root.setup.back()
                    }
                    Item { Layout.fillWidth: true }
                    Button {
                        objectName: "hostSetupPrimary"
                        visible: root.setup && root.setup.primaryLabel !== ""
                        enabled: root.setup && root.setup.primaryEnabled
                        highlighted: true
                        text: root.setup && !root.setup.primaryBusy ? root.setup.primaryLabel : ""
                        onClicked: root.setup.primary()
                        BusyIndicator {
                            anchors.centerIn: parent
                            width: 24
                            height: 24
                            visible: root.setup && root.setup.primaryBusy
                            running: visible
                        }
                    }
                }
            }
        }
    }
}
