// One playlist on a shelf or in a grid: the cover (artwork over its
// gradient, captioned with the name) with the save toggle at its top right,
// then the name, the tag line and, when given, the "+n new" line. `row` is
// the view model's card row; `model` the page model (openPlaylist,
// toggleSaved). A bounded height makes the cover the smaller of width and
// the height left for it.
import QtQuick
import QtQuick.Controls
import Yosk.Core
import Yosk.Widgets

Rectangle {
    id: root
    property var row: ({})
    property var model: null
    property bool bounded: false

    objectName: "playlistCard"
    radius: 18
    color: Qt.rgba(1, 1, 1, 0.04)
    border.color: Qt.rgba(1, 1, 1, 0.08)
    implicitHeight: cover.height + texts.implicitHeight + 24
    clip: true

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: if (root.model) root.model.openPlaylist(root.row.channelId)
    }
    CoverArt {
        id: cover
        width: root.width
        size: bounded ? Math.min(root.width, root.height - texts.implicitHeight - 24) : root.width
        cornerRadius: 18
        gradient: root.row.gradient || 0
        imageUrl: root.row.artworkUrl || ""
        caption: root.row.name || ""
    }
    PlaylistSaveButton {
        objectName: "playlistCardSave"
        anchors.top: cover.top
        anchors.right: parent.right
        anchors.margins: 8
        saved: !!root.row.saved
        tapAction: () => root.model.toggleSaved(root.row.channelId, root.row.saved)
    }
    Column {
        id: texts
        anchors.top: cover.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 12
        spacing: 4
        Label {
            width: parent.width
            text: root.row.name || ""
            elide: Text.ElideRight
            maximumLineCount: 1
            font.weight: Font.DemiBold
        }
        Label {
            width: parent.width
            text: root.row.tagLine || ""
            color: AppTheme.mutedGrey
            font.pixelSize: 12
            elide: Text.ElideRight
        }
        Label {
            visible: (root.row.newLine || "") !== ""
            text: root.row.newLine || ""
            color: AppTheme.seed
            font.pixelSize: 12
        }
    }
}
