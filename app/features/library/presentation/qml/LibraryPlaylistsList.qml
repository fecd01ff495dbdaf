// The saved playlists: a progress indicator, the error or empty text inside
// the list (so a pull refreshes them too), or one tile per playlist, 10
// apart. Pulling down refreshes.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

Item {
    id: root
    property var library: null
    readonly property string body: library ? library.playlistsBody : "loading"

    BusyIndicator { anchors.centerIn: parent; visible: root.body === "loading"; running: visible }

    ListView {
        id: list
        objectName: "playlistsList"
        anchors.fill: parent
        anchors.margins: 16
        visible: root.body !== "loading"
        spacing: 10
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        model: root.body === "items" ? root.library.playlistTiles : []
        onDragEnded: if (contentY < -64) root.library.refreshPlaylists()
        header: MutedMessage {
            objectName: "playlistsMessage"
            width: list.width
            height: visible ? 120 : 0
            visible: root.body === "error" || root.body === "empty"
            message: root.library ? root.library.playlistsMessage : ""
        }
        delegate: Rectangle {
            id: tile
            required property var modelData
            objectName: "libraryTile-" + modelData.id
            width: list.width
            height: 76
            radius: 12
            color: Qt.rgba(1, 1, 1, 0.05)
            MouseArea {
                anchors.fill: parent
                enabled: tile.modelData.available
                onClicked: root.library.openPlaylist(tile.modelData.id)
            }
            RowLayout {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 12
                CoverArt {
                    size: 52
                    cornerRadius: 8
                    gradient: tile.modelData.cover
                    imageUrl: tile.modelData.artworkUrl
                    opacity: tile.modelData.available ? 1 : 0.5
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: tile.modelData.title
                        color: tile.modelData.available ? "white" : AppTheme.mutedGrey
                        font.pixelSize: 15
                        elide: Text.ElideRight
                    }
                    Label {
                        visible: tile.modelData.available
                        text: tile.modelData.subtitle
                        color: AppTheme.mutedGrey
                        font.pixelSize: 13
                    }
                }
                ToolButton {
                    objectName: "unsave-" + tile.modelData.id
                    visible: !tile.modelData.available
                    Accessible.name: L10n.t.libraryUnsave
                    ToolTip.visible: hovered
                    ToolTip.text: L10n.t.libraryUnsave
                    contentItem: Item { implicitWidth: 20; implicitHeight: 20; LibraryGlyph { anchors.centerIn: parent; kind: "unsave" } }
                    onClicked: root.library.unsave(tile.modelData.id)
                }
            }
        }
    }
}
