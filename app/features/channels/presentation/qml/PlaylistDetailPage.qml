// One playlist: the hero with its actions beside (expanded) or above the
// tracks, the sort chips, and the tracks as a table (expanded) or a list,
// each with its download button when the model has the player's downloads
// and its menu; "Add to schedule" below the actions shows its form and
// messages in the schedule's own host.
// It draws `model` (PlaylistDetailModel); `backAction` is the top bar's
// back step.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets
import Yosk.Downloads
import Yosk.Schedule

Item {
    id: root
    property var model: null
    property var backAction: null
    readonly property bool expanded: AppTheme.breakpointOf(width) === 2

    objectName: "playlistDetailPage"

    ToolBar {
        id: bar
        width: parent.width
        background: Item {}
        RowLayout {
            anchors.fill: parent
            ToolButton {
                visible: !!root.backAction
                text: "\u2190"
                onClicked: root.backAction()
            }
            Label {
                objectName: "detailBarTitle"
                Layout.fillWidth: true
                // Without a back button the title keeps the page's margin.
                Layout.leftMargin: root.backAction ? 0 : 20
                text: root.model.title
                font.pixelSize: 18
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            ToolButton {
                objectName: "detailMenuButton"
                visible: root.model.canSave && root.model.title !== ""
                text: "\u22EE"
                ToolTip.visible: hovered
                ToolTip.text: L10n.t.detailMore
                onClicked: menu.open()
                Menu {
                    id: menu
                    MenuItem {
                        text: root.model.saveLabel
                        onTriggered: root.model.toggleSave()
                    }
                }
            }
        }
    }

    Item {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        BusyIndicator {
            anchors.centerIn: parent
            visible: root.model.state === "loading"
        }
        MutedMessage {
            objectName: "detailError"
            anchors.centerIn: parent
            visible: root.model.state === "error"
            message: L10n.t.detailLoadError
            actionLabel: L10n.t.detailTryAgain
            action: () => root.model.retry()
        }
        Column {
            objectName: "detailEmpty"
            anchors.centerIn: parent
            visible: root.model.state === "empty"
            spacing: 12
            width: Math.min(parent.width - 40, 420)
            CoverArt {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 120
                gradient: root.model.hero.gradient || 0
                imageUrl: root.model.hero.artworkUrl || ""
            }
            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.model.hero.name || ""
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: L10n.t.detailEmpty
                color: AppTheme.mutedGrey
            }
        }

        // Two panes on the expanded breakpoint, one column otherwise.
        RowLayout {
            anchors.fill: parent
            visible: root.model.state === "tracks"
            spacing: 0
            Flickable {
                visible: root.expanded
                Layout.preferredWidth: 340
                Layout.fillHeight: true
                contentHeight: heroPane.implicitHeight + 40
                clip: true
                Column {
                    id: heroPane
                    x: 20
                    y: 20
                    width: 300
                    spacing: 16
                    Loader { width: parent.width; active: root.expanded; visible: active; sourceComponent: heroBlock }
                    Loader { width: parent.width; active: root.expanded; visible: active; sourceComponent: actions }
                }
            }
            Rectangle {
                visible: root.expanded
                Layout.fillHeight: true
                width: 1
                color: Qt.rgba(1, 1, 1, 0.08)
            }
            ListView {
                id: tracks
                objectName: "detailTracks"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: root.model.rows
                // The header grows as its hero loads; until the venue scrolls, the view
                // stays at its top instead of keeping the header's first height.
                property bool keepTop: true
                onMovementStarted: keepTop = false
                onOriginYChanged: if (keepTop) contentY = originY
                header: Column {
                    width: tracks.width
                    padding: 20
                    spacing: 16
                    Loader { width: parent.width - 40; active: !root.expanded; visible: active; sourceComponent: heroBlock }
                    Loader { width: parent.width - 40; active: !root.expanded; visible: active; sourceComponent: actions }
                    Row {
                        spacing: 8
                        Label { anchors.verticalCenter: parent.verticalCenter; text: L10n.t.keywordSort; color: AppTheme.mutedGrey }
                        TaxonomyChip {
                            objectName: "sortPlaylistOrder"
                            label: L10n.t.detailPlaylistOrder
                            selected: !root.model.recentlyAdded
                            tapAction: () => root.model.setRecentlyAdded(false)
                        }
                        TaxonomyChip {
                            objectName: "sortRecentlyAdded"
                            label: L10n.t.detailRecentlyAdded
                            selected: root.model.recentlyAdded
                            tapAction: () => root.model.setRecentlyAdded(true)
                        }
                    }
                    RowLayout {
                        visible: root.expanded
                        width: parent.width - 40
                        spacing: 8
                        Label { Layout.preferredWidth: 32; horizontalAlignment: Text.AlignHCenter; text: "#"; color: AppTheme.mutedGrey; font.pixelSize: 12 }
                        Label { Layout.fillWidth: true; text: L10n.t.detailColumnTitle; font.capitalization: Font.AllUppercase; color: AppTheme.mutedGrey; font.pixelSize: 12 }
                        Label { visible: root.model.hasDates; Layout.preferredWidth: 170; text: L10n.t.detailColumnDateAdded; font.capitalization: Font.AllUppercase; color: AppTheme.mutedGrey; font.pixelSize: 12 }
                        Label { Layout.preferredWidth: 88; horizontalAlignment: Text.AlignHCenter; text: L10n.t.detailColumnDuration; font.capitalization: Font.AllUppercase; color: AppTheme.mutedGrey; font.pixelSize: 12; elide: Text.ElideRight }
                        Item { Layout.preferredWidth: 98 }
                    }
                }
                delegate: ItemDelegate {
                    objectName: "detailRow" + index
                    width: tracks.width
                    height: 56
                    onClicked: root.model.playRow(index)
                    contentItem: RowLayout {
                        spacing: 8
                        Label {
                            Layout.preferredWidth: root.expanded ? 32 : 20
                            horizontalAlignment: Text.AlignHCenter
                            text: modelData.number
                            color: AppTheme.mutedGrey
                        }
                        CoverArt {
                            size: root.expanded ? 38 : 40
                            cornerRadius: 6
                            gradient: modelData.gradient
                            imageUrl: modelData.artworkUrl
                        }
                        Column {
                            Layout.fillWidth: true
                            Label { width: parent.width; text: modelData.title; elide: Text.ElideRight }
                            Row {
                                width: parent.width
                                spacing: 6
                                Label {
                                    // Cut before the badge rather than under the duration.
                                    width: Math.min(implicitWidth, parent.width - (rowBadge.visible ? rowBadge.width + 6 : 0))
                                    text: root.expanded ? modelData.artist : modelData.subtitle
                                    color: AppTheme.mutedGrey
                                    font.pixelSize: 12
                                    elide: Text.ElideRight
                                }
                                NewTrackBadge { id: rowBadge; visible: !root.expanded && modelData.isNew }
                            }
                        }
                        Row {
                            visible: root.expanded && root.model.hasDates
                            Layout.preferredWidth: 170
                            spacing: 6
                            Label {
                                text: modelData.dateCell
                                color: AppTheme.lightGrey
                                font.pixelSize: 13
                                ToolTip.text: modelData.dateTooltip
                                ToolTip.visible: modelData.dateCell !== "" && dateHover.hovered
                                HoverHandler { id: dateHover }
                            }
                            NewTrackBadge { visible: modelData.isNew }
                        }
                        Label {
                            Layout.preferredWidth: root.expanded ? 88 : implicitWidth
                            horizontalAlignment: Text.AlignHCenter
                            text: modelData.duration
                            color: AppTheme.mutedGrey
                        }
                        Item {
                            Layout.preferredWidth: root.expanded ? 98 - 8 : rowActions.implicitWidth
                            implicitHeight: rowActions.implicitHeight
                            Row {
                                id: rowActions
                                anchors.right: parent.right
                                TrackDownloadButton {
                                    objectName: "detailTrackDownload" + index
                                    visible: !!root.model.downloads
                                    downloads: root.model.downloads
                                    track: modelData.track
                                }
                                TrackRowMenuButton {
                                    objectName: "detailTrackMenu" + index
                                    channelId: modelData.track.channelId
                                    track: modelData.track
                                    editable: root.model.editable
                                    playAction: () => root.model.playRow(index)
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: heroBlock
        Column {
            spacing: 8
            CoverArt {
                objectName: "detailHeroCover"
                size: 200
                cornerRadius: 16
                gradient: root.model.hero.gradient || 0
                imageUrl: root.model.hero.artworkUrl || ""
            }
            Label {
                text: L10n.t.detailCurated
                font.capitalization: Font.AllUppercase
                font.pixelSize: 12
                font.letterSpacing: 1
                color: AppTheme.seed
            }
            Label {
                objectName: "detailName"
                width: parent.width
                text: root.model.hero.name || ""
                font.pixelSize: 26
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            Label {
                width: parent.width
                visible: text !== ""
                text: root.model.hero.description || ""
                color: AppTheme.lightGrey
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            Row {
                spacing: 0
                Label { text: root.model.hero.countLine || ""; color: AppTheme.mutedGrey }
                Label {
                    visible: (root.model.hero.newLine || "") !== ""
                    text: " \u00b7 " + (root.model.hero.newLine || "")
                    color: AppTheme.seed
                }
            }
        }
    }
    Component {
        id: actions
        ColumnLayout {
            spacing: 12
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                RoundButton {
                    objectName: "detailShuffle"
                    text: "\u21C4"
                    ToolTip.visible: hovered
                    ToolTip.text: L10n.t.detailShufflePlay
                    onClicked: root.model.shufflePlay()
                }
                Button {
                    objectName: "detailPlayNow"
                    Layout.fillWidth: true
                    highlighted: true
                    text: "\u25B6  " + L10n.t.explorePlayNow
                    onClicked: root.model.play()
                }
                PlaylistDownloadButton {
                    objectName: "detailPlaylistDownload"
                    visible: !!root.model.downloads
                    downloads: root.model.downloads
                    tracks: root.model.downloadTracks
                }
                PlaylistSaveButton {
                    visible: root.model.canSave
                    ghost: true
                    saved: root.model.saved
                    label: root.model.saveLabel
                    tapAction: () => root.model.toggleSave()
                }
            }
            // While the schedule's device is known.
            Button {
                objectName: "detailAddToSchedule"
                Layout.fillWidth: true
                visible: root.model.canAddToSchedule
                flat: true
                text: "\u25A6  " + L10n.t.exploreAddToSchedule
                background: Rectangle {
                    implicitHeight: 40
                    radius: 4
                    color: "transparent"
                    border.color: AppTheme.seed
                }
                onClicked: root.model.addToSchedule()
            }
        }
    }
    ChannelsSnackBar { model: root.model }
    ScheduleUiHost { ui: root.model.schedule ? root.model.schedule.ui : null }
}
