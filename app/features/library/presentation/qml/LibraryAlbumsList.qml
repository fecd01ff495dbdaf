// The catalogue's albums: a progress indicator, the error or empty text,
// or one tile per album with "Load more" while a next page exists. Pulling
// down refreshes.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

Item {
    id: root
    property var library: null
    readonly property string body: library ? library.albumsBody : "loading"

    BusyIndicator { anchors.centerIn: parent; visible: root.body === "loading"; running: visible }

    ListView {
        id: list
        objectName: "albumsList"
        anchors.fill: parent
        anchors.margins: 16
        visible: root.body !== "loading"
        spacing: 6
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        model: root.body === "items" ? root.library.albumTiles : []
        onDragEnded: if (contentY < -64) root.library.refreshAlbums()
        header: MutedMessage {
            width: list.width
            height: visible ? 120 : 0
            visible: root.body === "error" || root.body === "empty"
            message: root.library ? root.library.albumsMessage : ""
        }
        delegate: ItemDelegate {
            id: tile
            required property var modelData
            objectName: "albumTile-" + modelData.id
            width: list.width
            onClicked: root.library.openAlbum(tile.modelData.id)
            contentItem: RowLayout {
                spacing: 12
                CoverArt { size: 44; cornerRadius: 8; gradient: CoverGradient.Cafe; imageUrl: tile.modelData.artworkUrl }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label { Layout.fillWidth: true; text: tile.modelData.name; color: "white"; font.pixelSize: 15; elide: Text.ElideRight }
                    Label { Layout.fillWidth: true; text: tile.modelData.subtitle; color: AppTheme.mutedGrey; font.pixelSize: 13; elide: Text.ElideRight }
                }
            }
        }
        footer: ItemDelegate {
            objectName: "albumsLoadMore"
            width: list.width
            visible: !!root.library && root.library.albumsHaveMore && root.body === "items"
            height: visible ? implicitHeight : 0
            contentItem: Label { text: L10n.t.libraryLoadMore; color: AppTheme.primary; horizontalAlignment: Text.AlignHCenter }
            onClicked: root.library.loadMoreAlbums()
        }
    }
}
