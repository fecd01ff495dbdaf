// The downloads section: the storage used and the downloads, grouped by
// channel (else playlist), each group with "Play" and "Delete", its tracks
// below with a bar while they download. `embedded` drops the header with
// its back button (`backAction`; none hides the button). Draws
// `downloads.list`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

Item {
    id: root
    property var downloads: null
    property bool embedded: false
    property var backAction: null
    readonly property var list: downloads ? downloads.list : null

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            objectName: "downloadsHeader"
            visible: !root.embedded
            Layout.fillWidth: true
            spacing: 8
            ToolButton {
                objectName: "downloadsBackButton"
                visible: !!root.backAction
                Accessible.name: L10n.t.downloadsBack
                ToolTip.visible: hovered
                ToolTip.text: L10n.t.downloadsBack
                contentItem: Item {
                    implicitWidth: 20; implicitHeight: 20
                    DownloadGlyph { anchors.centerIn: parent; width: 20; height: 20; kind: "back" }
                }
                onClicked: root.backAction()
            }
            Label {
                Layout.fillWidth: true
                text: L10n.t.downloadsTitle
                color: "white"
                font.pixelSize: 22
                font.weight: Font.DemiBold
            }
        }

        Label {
            objectName: "downloadsUsedText"
            text: root.list ? root.list.usedText : ""
            color: AppTheme.mutedGrey
            font.pixelSize: 13
        }

        MutedMessage {
            objectName: "downloadsEmpty"
            visible: !!root.list && root.list.empty
            Layout.fillWidth: true
            Layout.fillHeight: true
            message: L10n.t.downloadsEmpty
        }

        ScrollView {
            visible: !!root.list && !root.list.empty
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth

            Column {
                width: parent.width
                spacing: 18
                Repeater {
                    model: root.list ? root.list.groups : []
                    delegate: Column {
                        id: group
                        required property int index
                        required property var modelData
                        objectName: "downloadGroup" + index
                        width: parent.width
                        spacing: 4

                        RowLayout {
                            width: parent.width
                            spacing: 8
                            ListSectionHeader {
                                objectName: "downloadGroupTitle"
                                Layout.fillWidth: true
                                title: group.modelData.title
                            }
                            Button {
                                objectName: "downloadGroupPlay"
                                text: L10n.t.downloadsPlay
                                enabled: group.modelData.canPlay
                                flat: true
                                font.capitalization: Font.MixedCase
                                onClicked: root.list.playGroup(group.modelData.key)
                            }
                            Button {
                                objectName: "downloadGroupDelete"
                                text: L10n.t.downloadsDelete
                                flat: true
                                font.capitalization: Font.MixedCase
                                onClicked: root.list.deleteGroup(group.modelData.key)
                            }
                        }

                        Repeater {
                            model: group.modelData.rows
                            delegate: Rectangle {
                                id: row
                                required property int index
                                required property var modelData
                                objectName: "downloadRow_" + modelData.id
                                width: group.width
                                height: 60
                                radius: 10
                                color: Qt.rgba(1, 1, 1, 0.04)

                                RowLayout {
                                    anchors.fill: parent
                                    anchors.leftMargin: 12
                                    anchors.rightMargin: 4
                                    spacing: 12
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 3
                                        Label {
                                            Layout.fillWidth: true
                                            text: row.modelData.title
                                            color: "white"
                                            font.pixelSize: 14
                                            elide: Text.ElideRight
                                        }
                                        Label {
                                            Layout.fillWidth: true
                                            text: row.modelData.statusText !== "" ? row.modelData.statusText
                                                                                   : row.modelData.artist
                                            color: row.modelData.statusText !== "" ? "#F5B041" : AppTheme.mutedGrey
                                            font.pixelSize: 12
                                            elide: Text.ElideRight
                                        }
                                        ProgressBar {
                                            objectName: "downloadRowProgress"
                                            Layout.fillWidth: true
                                            visible: row.modelData.showProgress
                                            from: 0; to: 1
                                            value: row.modelData.progress
                                            indeterminate: row.modelData.showProgress && row.modelData.progress <= 0
                                        }
                                    }
                                    TrackDownloadButton {
                                        objectName: "downloadRowButton"
                                        downloads: root.downloads
                                        track: row.modelData
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
