// One track's download button: download, a ring while queued or running (a
// tap cancels), downloaded (a tap offers "Delete download"), retry after a
// failure. `track`: a map {id, title, artist, playlistName, channelId}.
import QtQuick
import QtQuick.Controls
import Yosk.Core

ToolButton {
    id: root
    property var downloads: null
    property var track: ({})
    readonly property var view: downloads && downloads.list.revision >= 0
                                ? downloads.list.trackButton(track.id || "") : ({kind: "download", tooltip: ""})
    readonly property string kind: view.kind

    Accessible.name: view.tooltip
    ToolTip.visible: hovered && !menu.visible
    ToolTip.text: view.tooltip
    contentItem: Item {
        implicitWidth: 22; implicitHeight: 22
        ProgressRing {
            anchors.fill: parent
            visible: root.kind === "progress"
            progress: root.view.progress || 0
        }
        DownloadGlyph {
            anchors.centerIn: parent
            width: 20; height: 20
            visible: root.kind !== "progress"
            kind: ({download: "download", downloaded: "check", retry: "retry"})[root.kind] || "download"
            color: root.kind === "downloaded" ? AppTheme.primary : (root.kind === "retry" ? "#F5B041" : "white")
        }
    }
    onClicked: {
        if (kind === "downloaded")
            menu.open()
        else
            downloads.list.trackTap(track)
    }

    Menu {
        id: menu
        objectName: "trackDownloadMenu"
        y: root.height
        MenuItem {
            objectName: "deleteDownloadItem"
            text: L10n.t.downloadDelete
            onTriggered: root.downloads.list.deleteDownload(root.track.id)
        }
    }
}
