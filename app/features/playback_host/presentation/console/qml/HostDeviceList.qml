// The players: a table from 1024 logical pixels, stacked rows below, or the
// list's empty text.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Item {
    id: root
    required property var list
    readonly property bool table: list.usesTable(width)

    Label {
        objectName: "listEmpty"
        anchors.centerIn: parent
        visible: root.list.count === 0
        text: root.list.emptyText
        color: AppTheme.mutedGrey
    }

    ListView {
        id: view
        objectName: "deviceList"
        anchors.fill: parent
        visible: root.list.count > 0
        clip: true
        model: root.list
        header: root.table ? tableHeader : null
        onMovementStarted: Qt.inputMethod.hide()
        delegate: Item {
            id: entry
            required property var model
            width: ListView.view.width
            implicitHeight: root.table ? desk.implicitHeight : stacked.implicitHeight
            height: implicitHeight
            DesktopRow { id: desk; width: parent.width; visible: root.table; row: entry.model; list: root.list }
            StackedRow { id: stacked; width: parent.width; visible: !root.table; row: entry.model; list: root.list }
        }
    }

    Component {
        id: tableHeader
        RowLayout {
            width: view.width
            height: 40
            spacing: 12
            Repeater {
                model: [[L10n.t.hostColumnPlayer, 22], [L10n.t.hostColumnOutput, 22],
                        [L10n.t.hostColumnPlayback, 18], [L10n.t.hostColumnVolume, 8], [L10n.t.hostColumnActions, 30]]
                Label {
                    text: modelData[0]
                    color: AppTheme.mutedGrey
                    font.pixelSize: 12
                    Layout.preferredWidth: view.width * modelData[1] / 100 - 12
                    horizontalAlignment: index === 4 ? Text.AlignRight : Text.AlignLeft
                }
            }
        }
    }

    component TwoLine: ColumnLayout {
        property string first
        property string second
        spacing: 2
        Label {
            text: parent.first
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap; maximumLineCount: 2; elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Label {
            visible: text !== ""
            text: parent.second
            font.pixelSize: 12
            color: AppTheme.mutedGrey
            wrapMode: Text.WordWrap; maximumLineCount: 2; elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }

    component DesktopRow: Item {
            id: desktopItem
            property var row
            property var list
            objectName: "desktopRow"
            implicitHeight: Math.max(68, cells.implicitHeight + 16)
            Accessible.role: Accessible.Row
            Accessible.name: row.accessibleLabel
            RowLayout {
                id: cells
                anchors.fill: parent
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                spacing: 12
                TwoLine { first: row.name; second: row.location; Layout.preferredWidth: desktopItem.width * 0.22 - 12 }
                TwoLine { first: row.output; second: row.outputHint; Layout.preferredWidth: desktopItem.width * 0.22 - 12 }
                ColumnLayout {
                    Layout.preferredWidth: desktopItem.width * 0.18 - 12
                    spacing: 2
                    StatusChip { text: row.status; problem: row.problem; Layout.fillWidth: true }
                    Label { text: row.content; font.pixelSize: 12; color: AppTheme.mutedGrey; elide: Text.ElideRight; maximumLineCount: 2; wrapMode: Text.WordWrap; Layout.fillWidth: true }
                }
                // Figures of equal width in the app's face: each digit in a cell as wide as "0".
                Row {
                    objectName: "volumeFigures"
                    Layout.preferredWidth: desktopItem.width * 0.08 - 12
                    Accessible.ignored: true
                    Label { id: figureCell; visible: false; text: "0" }
                    Repeater {
                        model: row.volume.split("")
                        Label {
                            required property string modelData
                            text: modelData
                            width: /[0-9]/.test(modelData) ? figureCell.implicitWidth : implicitWidth
                            horizontalAlignment: Text.AlignHCenter
                        }
                    }
                }
                Item {
                    Layout.preferredWidth: desktopItem.width * 0.30 - 12
                    Layout.fillHeight: true
                    HostDeviceActions {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        row: desktopItem.row
                        list: desktopItem.list
                        inlineRow: true
                    }
                }
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.10) }
    }

    component StackedRow: Item {
            id: stackedItem
            property var row
            property var list
            objectName: "stackedRow"
            implicitHeight: stack.implicitHeight + 24
            Accessible.role: Accessible.Grouping
            Accessible.name: row.accessibleLabel
            ColumnLayout {
                id: stack
                anchors.fill: parent
                anchors.margins: 12
                spacing: 4
                RowLayout {
                    Layout.fillWidth: true
                    TwoLine { first: row.name; second: row.location; Layout.fillWidth: true }
                    StatusChip { text: row.status; problem: row.problem; Layout.alignment: Qt.AlignTop | Qt.AlignRight }
                }
                Label { text: row.stackedOutput; color: AppTheme.lightGrey; wrapMode: Text.WordWrap; Layout.fillWidth: true }
                Label { text: row.stackedContent; color: AppTheme.mutedGrey; wrapMode: Text.WordWrap; Layout.fillWidth: true }
                HostDeviceActions {
                    Layout.alignment: Qt.AlignRight
                    row: stackedItem.row
                    list: stackedItem.list
                    inlineRow: false
                }
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.10) }
    }
}
