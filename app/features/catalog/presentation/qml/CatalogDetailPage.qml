// The album and artist pages: the title bar, then by `detail.body` a
// progress indicator, the muted error or empty text, or the hero, "Play
// all" and one row per track. Draws a CatalogDetailModel.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

Item {
    id: root
    property var detail: null

    Label {
        id: appBarTitle
        objectName: "detailTitle"
        x: 16; y: 12
        width: parent.width - 32
        text: root.detail ? root.detail.title : ""
        color: "white"
        font.pixelSize: 20
        font.weight: Font.DemiBold
        elide: Text.ElideRight
    }

    BusyIndicator {
        objectName: "detailProgress"
        anchors.centerIn: parent
        visible: !!root.detail && root.detail.body === "loading"
        running: visible
    }

    MutedMessage {
        objectName: "detailMessage"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: !!root.detail && (root.detail.body === "error" || root.detail.body === "empty")
        message: root.detail ? root.detail.message : ""
    }

    Flickable {
        objectName: "detailList"
        anchors { fill: parent; topMargin: 48 }
        visible: !!root.detail && root.detail.body === "tracks"
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.DragOverBounds
        clip: true

        ColumnLayout {
            id: column
            x: 16
            width: parent.width - 32
            spacing: 10

            CoverArt {
                objectName: "heroCover"
                Layout.alignment: Qt.AlignHCenter
                size: 200
                cornerRadius: root.detail && root.detail.artist ? 100 : 14
                gradient: root.detail && root.detail.artist ? CoverGradient.Night : CoverGradient.Cafe
                imageUrl: root.detail ? root.detail.artworkUrl : ""
            }
            Label {
                objectName: "heroName"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: root.detail ? root.detail.heroName : ""
                color: "white"
                font.pixelSize: 26
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "heroArtist"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                visible: text !== ""
                text: root.detail ? root.detail.heroArtist : ""
                color: AppTheme.mutedGrey
                font.pixelSize: 15
            }
            Label {
                objectName: "heroTrackCount"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: root.detail ? root.detail.trackCount : ""
                color: AppTheme.mutedGrey
                font.pixelSize: 13
            }
            Button {
                objectName: "playAllButton"
                Layout.fillWidth: true
                highlighted: true
                text: "\u25B6  " + L10n.t.catalogPlayAll
                onClicked: root.detail.playAll()
            }
            Repeater {
                model: root.detail ? root.detail.rows : []
                delegate: ItemDelegate {
                    id: row
                    required property int index
                    required property var modelData
                    objectName: "trackRow" + index
                    Layout.fillWidth: true
                    onClicked: root.detail.playAt(index)
                    contentItem: RowLayout {
                        spacing: 14
                        Label {
                            Layout.preferredWidth: 28
                            text: row.modelData.position
                            color: AppTheme.mutedGrey
                            horizontalAlignment: Text.AlignRight
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                Layout.fillWidth: true
                                text: row.modelData.title
                                color: "white"
                                font.pixelSize: 15
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: text !== ""
                                text: row.modelData.subtitle
                                color: AppTheme.mutedGrey
                                font.pixelSize: 13
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                        }
                        Label {
                            visible: text !== ""
                            text: row.modelData.duration
                            color: AppTheme.mutedGrey
                            font.pixelSize: 13
                        }
                    }
                }
            }
        }
    }
}
