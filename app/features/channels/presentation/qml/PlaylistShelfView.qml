// One shelf of playlists as the explore model describes it (`shelf`: state,
// title, subtitle, seeAll, playlists): a header over a row of cards, three
// placeholder cards while loading, the section error on failure, nothing
// when empty or absent. Six equal columns when `expanded`, else a sideways
// scroller of 150 px cards.
import QtQuick
import QtQuick.Controls
import Yosk.Core

Column {
    id: root
    property var shelf: ({})
    property string name
    property var model: null
    property bool expanded: false
    readonly property string state_: shelf.state || "none"

    objectName: "shelf-" + name
    visible: state_ !== "none" && state_ !== "empty"
    spacing: 14

    Item {
        width: root.width
        height: header.implicitHeight
        visible: root.state_ !== "error"
        Column {
            id: header
            spacing: 4
            anchors.left: parent.left
            anchors.right: seeAll.left
            SkeletonBox {
                visible: (root.shelf.title || "") === ""
                boxWidth: 140
                boxHeight: 18
            }
            Label {
                visible: (root.shelf.title || "") !== ""
                text: root.shelf.title || ""
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            Label {
                visible: text !== ""
                text: root.shelf.subtitle || ""
                color: AppTheme.mutedGrey
                font.pixelSize: 13
            }
        }
        Button {
            id: seeAll
            objectName: "shelfSeeAll"
            anchors.right: parent.right
            visible: !!root.shelf.seeAll && root.state_ === "page"
            flat: true
            text: L10n.t.exploreSeeAllArrow
            onClicked: root.model.seeAll(root.name)
        }
    }
    ExploreInlineError {
        visible: root.state_ === "error"
        retry: () => root.model.retryShelf(root.name)
    }
    Row {
        visible: root.state_ === "loading" || root.state_ === "placeholder"
        spacing: 12
        Repeater {
            model: 3
            Column {
                spacing: 8
                SkeletonBox { boxWidth: 150; boxHeight: 150; radius: 18 }
                SkeletonBox { boxWidth: 110; boxHeight: 12 }
                SkeletonBox { boxWidth: 70; boxHeight: 12 }
            }
        }
    }
    Row {
        id: columns
        visible: root.state_ === "page" && root.expanded
        spacing: 16
        readonly property real cell: (root.width - 5 * 16) / 6
        Repeater {
            model: root.expanded && root.state_ === "page" ? Math.min(6, root.shelf.playlists.length) : 0
            PlaylistCard {
                width: columns.cell
                row: root.shelf.playlists[index]
                model: root.model
            }
        }
    }
    ListView {
        visible: root.state_ === "page" && !root.expanded
        width: root.width
        height: 240
        orientation: ListView.Horizontal
        spacing: 12
        clip: true
        model: !root.expanded && root.state_ === "page" ? root.shelf.playlists : []
        delegate: PlaylistCard {
            width: 150
            row: modelData
            model: root.model
        }
    }
}
