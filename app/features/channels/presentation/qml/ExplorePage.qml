// The explore page: title and search pill, greeting, hero with its
// alternates, the venue shelf, the stations shelf, the browse section, the
// vocals shelves and the all-playlists panel. It draws `model`
// (ExplorePageModel); every decision is the model's. Short messages show in
// a snack bar; "Add to schedule" shows its form and messages in the
// schedule's own host.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets
import Yosk.Schedule
import Yosk.Station

Item {
    id: root
    property var model: null
    readonly property int breakpoint: AppTheme.breakpointOf(width)
    readonly property bool expanded: breakpoint === 2
    readonly property real contentWidth: Math.min(width, AppTheme.contentMaxWidth(width))

    objectName: "explorePage"

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: page.implicitHeight + 32
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: page
            x: (flick.width - root.contentWidth) / 2
            width: root.contentWidth
            topPadding: 24

            // Title and the search pill (not an input: it opens the search).
            Column {
                x: 20
                width: parent.width - 40
                spacing: 12
                bottomPadding: 24
                Label {
                    text: L10n.t.exploreTitle
                    font.pixelSize: 30
                    font.weight: Font.Bold
                }
                Rectangle {
                    objectName: "exploreSearchPill"
                    width: parent.width
                    height: 44
                    radius: 22
                    color: Qt.rgba(1, 1, 1, 0.06)
                    border.color: Qt.rgba(1, 1, 1, 0.10)
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 16
                        spacing: 10
                        Label { text: "\u2315"; color: AppTheme.mutedGrey; font.pixelSize: 18 }
                        Label { text: L10n.t.exploreSearchPlaceholder; color: AppTheme.mutedGrey }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.model.openSearch()
                    }
                }
            }

            // Greeting.
            Column {
                x: 20
                width: parent.width - 40
                spacing: 4
                bottomPadding: 32
                Label {
                    objectName: "exploreGreeting"
                    text: root.model.greeting
                    font.pixelSize: 24
                    font.weight: Font.Bold
                }
                Label {
                    visible: text !== ""
                    text: root.model.subtitle
                    color: AppTheme.mutedGrey
                }
            }

            // Hero.
            Item {
                x: 20
                width: parent.width - 40
                height: root.model.heroState === "none" ? 0 : hero.implicitHeight + 32
                visible: root.model.heroState !== "none"
                Loader {
                    id: hero
                    width: parent.width
                    sourceComponent: root.model.heroState === "loading" ? heroLoading
                                   : root.model.heroState === "error" ? heroError : heroLead
                }
            }

            PlaylistShelfView {
                x: 20
                width: parent.width - 40
                bottomPadding: 32
                shelf: root.model.venueShelf
                name: "venue"
                model: root.model
                expanded: root.expanded
            }

            // The stations shelf; it takes no space while hidden.
            Item {
                x: 20
                width: parent.width - 40
                height: radio.visible ? radio.implicitHeight + 32 : 0
                StationRadioSection {
                    id: radio
                    objectName: "exploreStations"
                    width: parent.width
                    stations: root.model.stations
                    showNotice: (text) => snackBar.show(text)
                }
            }

            Item { width: 1; height: 28 }

            // Browse by.
            Rectangle {
                x: 20
                width: parent.width - 40
                height: browse.implicitHeight + (root.expanded ? 40 : 0)
                radius: root.expanded ? 24 : 0
                color: root.expanded ? Qt.rgba(1, 1, 1, 0.03) : "transparent"
                border.color: root.expanded ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                Column {
                    id: browse
                    x: root.expanded ? 20 : 0
                    y: root.expanded ? 20 : 0
                    width: parent.width - (root.expanded ? 40 : 0)
                    spacing: 14
                    Label {
                        text: L10n.t.exploreBrowseBy
                        font.pixelSize: 20
                        font.weight: Font.Bold
                    }
                    Flickable {
                        width: parent.width
                        height: 40
                        contentWidth: tabs.implicitWidth
                        clip: true
                        Row {
                            id: tabs
                            spacing: root.expanded ? 4 : 18
                            Repeater {
                                model: root.model.tabs
                                AbstractButton {
                                    objectName: "browseTab" + index
                                    text: modelData.label
                                    Accessible.role: Accessible.Button
                                    Accessible.name: modelData.label
                                    Accessible.checked: modelData.selected
                                    implicitHeight: 36
                                    implicitWidth: tabLabel.implicitWidth + (root.expanded ? 32 : 0)
                                    onClicked: root.model.selectTab(index)
                                    background: Rectangle {
                                        radius: height / 2
                                        color: root.expanded && modelData.selected ? AppTheme.seed : "transparent"
                                        Rectangle {
                                            visible: !root.expanded && modelData.selected
                                            anchors.bottom: parent.bottom
                                            width: parent.width
                                            height: 2
                                            color: AppTheme.seed
                                        }
                                    }
                                    contentItem: Label {
                                        id: tabLabel
                                        text: modelData.label
                                        horizontalAlignment: Text.AlignHCenter
                                        verticalAlignment: Text.AlignVCenter
                                        color: modelData.selected ? "white" : AppTheme.lightGrey
                                        font.weight: modelData.selected ? Font.DemiBold : Font.Normal
                                    }
                                }
                            }
                        }
                    }
                    SkeletonBox {
                        visible: root.model.tilesState === "loading"
                        boxHeight: 72
                        radius: 12
                    }
                    ExploreInlineError {
                        visible: root.model.tilesState === "error"
                        retry: () => root.model.retryTaxonomy()
                    }
                    Flow {
                        id: tiles
                        visible: root.model.tilesState === "tiles"
                        width: parent.width
                        spacing: 10
                        readonly property int columns: root.breakpoint === 2 ? 6 : root.breakpoint === 1 ? 4 : 2
                        readonly property real tileWidth: (width - (columns - 1) * 10) / columns
                        Repeater {
                            model: root.model.tiles
                            Rectangle {
                                objectName: "browseTile-" + modelData.key
                                width: tiles.tileWidth
                                height: Math.max(72, tileColumn.implicitHeight + 24)
                                radius: 16
                                color: modelData.highlighted ? Qt.rgba(AppTheme.seed.r, AppTheme.seed.g, AppTheme.seed.b, 0.18)
                                                             : Qt.rgba(1, 1, 1, 0.05)
                                border.color: modelData.highlighted ? AppTheme.seed : Qt.rgba(1, 1, 1, 0.08)
                                Column {
                                    id: tileColumn
                                    anchors.verticalCenter: parent.verticalCenter
                                    x: 14
                                    width: parent.width - 28
                                    spacing: 2
                                    Label {
                                        width: parent.width
                                        text: modelData.label
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 2
                                        elide: Text.ElideRight
                                        font.weight: Font.DemiBold
                                    }
                                    Label {
                                        visible: modelData.badge !== ""
                                        text: modelData.badge
                                        color: AppTheme.seed
                                        font.pixelSize: 12
                                        elide: Text.ElideRight
                                    }
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: root.model.openTile(modelData.key)
                                }
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: 32 }

            PlaylistShelfView {
                x: 20
                width: parent.width - 40
                bottomPadding: 32
                shelf: root.model.vocalsShelf
                name: "vocals"
                model: root.model
                expanded: root.expanded
            }
            PlaylistShelfView {
                x: 20
                width: parent.width - 40
                bottomPadding: 32
                shelf: root.model.instrumentalShelf
                name: "instrumental"
                model: root.model
                expanded: root.expanded
            }

            // All playlists.
            Rectangle {
                x: 20
                width: parent.width - 40
                height: cta.implicitHeight + 40
                radius: 20
                color: "transparent"
                border.color: Qt.rgba(1, 1, 1, 0.16)
                RowLayout {
                    id: cta
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 16
                    Column {
                        Layout.fillWidth: true
                        spacing: 4
                        Label { text: L10n.t.browseTabAll; font.pixelSize: 18; font.weight: Font.Bold }
                        Label {
                            width: parent.width
                            text: L10n.t.exploreAllPlaylistsLine
                            color: AppTheme.mutedGrey
                            wrapMode: Text.Wrap
                        }
                    }
                    Button {
                        objectName: "exploreSeeAllPlaylists"
                        text: L10n.t.exploreSeeAll
                        flat: false
                        onClicked: root.model.openAllPlaylists()
                    }
                }
            }
        }
    }

    // "Play now", and "Add to schedule" while the schedule's device is known.
    Component {
        id: heroActions
        Flow {
            spacing: 10
            Button {
                objectName: "exploreHeroPlay"
                highlighted: true
                text: "\u25B6  " + L10n.t.explorePlayNow
                onClicked: root.model.playPlaylist(root.model.lead.channelId)
            }
            Button {
                objectName: "exploreHeroSchedule"
                visible: root.model.canAddToSchedule
                flat: true
                text: "\u25A6  " + L10n.t.exploreAddToSchedule
                background: Rectangle {
                    implicitHeight: 40
                    radius: 4
                    color: "transparent"
                    border.color: AppTheme.seed
                }
                onClicked: root.model.addLeadToSchedule()
            }
        }
    }
    Component {
        id: heroLoading
        SkeletonBox { boxHeight: 240; radius: 24 }
    }
    Component {
        id: heroError
        ExploreInlineError { retry: () => root.model.retryHero() }
    }
    Component {
        id: heroLead
        GridLayout {
            columns: root.expanded ? 2 : 1
            columnSpacing: 18
            rowSpacing: 12
            Rectangle {
                objectName: "exploreHeroLead"
                Layout.fillWidth: true
                Layout.preferredWidth: 155
                Layout.fillHeight: root.expanded
                implicitHeight: leadRow.implicitHeight + 40
                radius: 24
                color: Qt.rgba(1, 1, 1, 0.05)
                border.color: Qt.rgba(1, 1, 1, 0.08)
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.model.openPlaylist(root.model.lead.channelId)
                }
                GridLayout {
                    id: leadRow
                    x: 20
                    y: 20
                    width: parent.width - 40
                    columns: 2
                    columnSpacing: 18
                    CoverArt {
                        Layout.alignment: Qt.AlignTop
                        size: root.expanded ? 196 : 96
                        cornerRadius: root.expanded ? 16 : 12
                        gradient: root.model.lead.gradient || 0
                        imageUrl: root.model.lead.artworkUrl || ""
                    }
                    Column {
                        Layout.fillWidth: true
                        spacing: 6
                        Label {
                            width: parent.width
                            text: root.model.lead.eyebrow || ""
                            font.capitalization: Font.AllUppercase
                            font.pixelSize: 12
                            font.letterSpacing: 1
                            color: AppTheme.seed
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                        }
                        Label {
                            objectName: "exploreHeroName"
                            width: parent.width
                            text: root.model.lead.name || ""
                            font.pixelSize: root.expanded ? 30 : 22
                            font.weight: Font.Bold
                            wrapMode: Text.Wrap
                            maximumLineCount: root.expanded ? 6 : 4
                            elide: Text.ElideRight
                        }
                        Label {
                            width: parent.width
                            visible: root.expanded && text !== ""
                            text: root.model.lead.description || ""
                            color: AppTheme.lightGrey
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                        }
                        Label {
                            text: root.model.lead.trackLine || ""
                            color: AppTheme.mutedGrey
                            font.pixelSize: 13
                        }
                        Loader {
                            active: root.expanded
                            visible: active
                            sourceComponent: heroActions
                        }
                    }
                    Loader {
                        active: !root.expanded
                        visible: active
                        Layout.columnSpan: 2
                        sourceComponent: heroActions
                    }
                }
            }
            Rectangle {
                objectName: "exploreHeroAlternates"
                visible: root.model.alternates.length > 0
                Layout.fillWidth: true
                Layout.preferredWidth: 100
                Layout.fillHeight: root.expanded
                implicitHeight: alternates.implicitHeight + 32
                radius: 24
                color: "transparent"
                border.color: Qt.rgba(1, 1, 1, 0.10)
                Column {
                    id: alternates
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 10
                    Label {
                        text: L10n.t.exploreAlsoFits
                        font.capitalization: Font.AllUppercase
                        font.pixelSize: 12
                        font.letterSpacing: 1
                        color: AppTheme.mutedGrey
                    }
                    Repeater {
                        model: root.model.alternates
                        RowLayout {
                            width: alternates.width
                            spacing: 12
                            CoverArt {
                                size: 52
                                cornerRadius: 10
                                gradient: modelData.gradient
                                imageUrl: modelData.artworkUrl
                            }
                            Item {
                                Layout.fillWidth: true
                                implicitHeight: altTexts.implicitHeight
                                Column {
                                    id: altTexts
                                    width: parent.width
                                    Label { width: parent.width; text: modelData.name; elide: Text.ElideRight; font.weight: Font.DemiBold }
                                    Label { width: parent.width; text: modelData.line; color: AppTheme.mutedGrey; font.pixelSize: 12; elide: Text.ElideRight }
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: root.model.openPlaylist(modelData.channelId)
                                }
                            }
                            RoundButton {
                                text: "\u25B6"
                                ToolTip.visible: hovered
                                ToolTip.text: L10n.t.explorePlay
                                onClicked: root.model.playPlaylist(modelData.channelId)
                            }
                        }
                    }
                }
            }
        }
    }

    ChannelsSnackBar { id: snackBar; model: root.model }
    ScheduleUiHost { ui: root.model.schedule ? root.model.schedule.ui : null }
}
