// A playlist's download state: the "Downloaded" badge, a ring filled to the
// share of tracks downloaded, or a download button (in the warning colour
// with the failure as its tooltip when the user can act on one) that hands
// every track to the downloads. `tracks`: maps {id, title, artist,
// playlistName, channelId}.
import QtQuick
import QtQuick.Controls
import Yosk.Core

Item {
    id: root
    property var downloads: null
    property var tracks: []
    readonly property var view: downloads && downloads.list.revision >= 0
                                ? downloads.list.playlistButton(tracks) : ({kind: "download", tooltip: ""})
    implicitWidth: Math.max(40, badge.visible ? badge.implicitWidth : 40)
    implicitHeight: 40

    Rectangle {
        id: badge
        objectName: "playlistDownloadedBadge"
        visible: root.view.kind === "downloaded"
        anchors.centerIn: parent
        implicitWidth: badgeRow.implicitWidth + 16
        height: 26
        radius: 13
        color: Qt.rgba(1, 1, 1, 0.08)
        Row {
            id: badgeRow
            anchors.centerIn: parent
            spacing: 4
            DownloadGlyph { width: 16; height: 16; kind: "check"; color: AppTheme.primary; anchors.verticalCenter: parent.verticalCenter }
            Label { text: root.view.tooltip; color: "white"; font.pixelSize: 12; anchors.verticalCenter: parent.verticalCenter }
        }
    }
    ProgressRing {
        objectName: "playlistDownloadProgress"
        visible: root.view.kind === "progress"
        anchors.centerIn: parent
        progress: root.view.progress || 0
        ToolTip.visible: ringHover.hovered
        ToolTip.text: root.view.tooltip
        HoverHandler { id: ringHover }
    }
    ToolButton {
        objectName: "playlistDownloadButton"
        visible: root.view.kind === "download"
        anchors.centerIn: parent
        Accessible.name: root.view.tooltip
        ToolTip.visible: hovered
        ToolTip.text: root.view.tooltip
        contentItem: Item {
            implicitWidth: 20; implicitHeight: 20
            DownloadGlyph {
                anchors.centerIn: parent
                width: 20; height: 20
                kind: "download"
                color: root.view.warning ? "#F5B041" : "white"
            }
        }
        onClicked: root.downloads.list.downloadAll(root.tracks)
    }
}
