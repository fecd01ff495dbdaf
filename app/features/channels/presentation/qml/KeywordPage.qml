// Every playlist of one browse keyword as an endless grid under its header
// and filter chips. It draws `model` (KeywordPageModel) and tells it after
// every frame and scroll how much content is left below the view; the model
// decides whether to fetch more. `backAction` is the top bar's back step.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

Item {
    id: root
    property var model: null
    property var backAction: null
    readonly property int breakpoint: AppTheme.breakpointOf(width)
    readonly property real contentWidth: Math.min(width, AppTheme.contentMaxWidth(width))

    objectName: "keywordPage"

    ToolBar {
        id: bar
        width: parent.width
        background: Item {}
        ToolButton {
            visible: !!root.backAction
            text: "\u2190"
            onClicked: root.backAction()
        }
    }

    Label {
        objectName: "keywordNotFound"
        visible: !root.model.valid
        anchors.centerIn: parent
        text: L10n.t.keywordNotFound
        color: AppTheme.mutedGrey
    }

    Flickable {
        id: flick
        visible: root.model.valid
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: body.implicitHeight + 28
        clip: true
        ScrollBar.vertical: ScrollBar {}
        function report() {
            if (root.model.valid)
                root.model.contentBelowView(contentHeight - contentY - height)
        }
        onContentYChanged: report()
        onContentHeightChanged: Qt.callLater(report)
        onHeightChanged: Qt.callLater(report)
        Component.onCompleted: Qt.callLater(report)
        Connections {
            target: root.model
            function onChanged() { Qt.callLater(flick.report) }
        }
        // Pulling the page down reloads the first page.
        onDragEnded: if (contentY < -80) root.model.retry()

        Column {
            id: body
            x: (flick.width - root.contentWidth) / 2 + 20
            width: root.contentWidth - 40
            spacing: 0

            Label {
                visible: root.breakpoint > 0
                textFormat: Text.RichText
                text: "<u>" + L10n.t.exploreTitle + "</u> \u203A " + root.model.tabLabel
                color: AppTheme.mutedGrey
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.model.openExplore()
                }
            }
            RowLayout {
                width: parent.width
                Column {
                    Layout.fillWidth: true
                    Label {
                        objectName: "keywordTitle"
                        text: root.model.title
                        font.pixelSize: root.breakpoint > 0 ? 30 : 24
                        font.weight: Font.Bold
                    }
                    Label {
                        visible: text !== ""
                        text: root.model.subtitle
                        color: AppTheme.mutedGrey
                    }
                }
                Row {
                    visible: root.breakpoint > 0
                    Layout.alignment: Qt.AlignBottom
                    spacing: 8
                    Label { anchors.verticalCenter: parent.verticalCenter; text: L10n.t.keywordSort; color: AppTheme.mutedGrey }
                    TaxonomyChip { label: L10n.t.keywordRecommended; enabled: false }
                }
            }
            Item { width: 1; height: 16 }
            Flickable {
                width: parent.width
                height: root.breakpoint === 0 ? 36 : chipsFlow.implicitHeight
                contentWidth: root.breakpoint === 0 ? chipsFlow.implicitWidth : width
                interactive: root.breakpoint === 0
                clip: true
                Flow {
                    id: chipsFlow
                    width: root.breakpoint === 0 ? implicitWidth : parent.width
                    flow: root.breakpoint === 0 ? Flow.TopToBottom : Flow.LeftToRight
                    height: root.breakpoint === 0 ? 36 : implicitHeight
                    spacing: 8
                    Repeater {
                        model: root.model.chips
                        Loader {
                            sourceComponent: modelData.kind === "divider" ? divider : chip
                            property var chipData: modelData
                            property int chipIndex: index
                        }
                    }
                }
            }
            Item { width: 1; height: 22 }

            BusyIndicator {
                visible: root.model.resultState === "loading"
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: 80
            }
            Column {
                visible: root.model.resultState === "error"
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                Label { text: L10n.t.keywordLoadError; color: AppTheme.mutedGrey }
                Button {
                    anchors.horizontalCenter: parent.horizontalCenter
                    flat: true
                    text: L10n.t.exploreRetry
                    onClicked: root.model.retry()
                }
            }
            Column {
                objectName: "keywordEmpty"
                visible: root.model.resultState === "empty"
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                topPadding: 40
                Label { text: L10n.t.keywordEmpty; color: AppTheme.mutedGrey }
                Button {
                    visible: root.model.canClearFilters
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.t.keywordClearFilters
                    onClicked: root.model.clearFilters()
                }
            }
            Grid {
                id: grid
                visible: root.model.resultState === "grid"
                columns: root.breakpoint === 2 ? 5 : root.breakpoint === 1 ? 3 : 2
                spacing: 14
                readonly property real cellWidth: (parent.width - (columns - 1) * 14) / columns
                Repeater {
                    model: root.model.resultState === "grid" ? root.model.playlists : []
                    PlaylistCard {
                        width: grid.cellWidth
                        height: grid.cellWidth / 0.7
                        bounded: true
                        row: modelData
                        model: root.model
                    }
                }
            }
            Item {
                visible: root.model.resultState === "grid"
                width: parent.width
                height: footer.implicitHeight + 50
                Item {
                    id: footer
                    y: 22
                    width: parent.width
                    implicitHeight: 40
                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: root.model.footerKind === "progress"
                        implicitWidth: 28
                        implicitHeight: 28
                    }
                    Button {
                        anchors.centerIn: parent
                        visible: root.model.footerKind === "retry"
                        flat: true
                        text: root.model.footerText
                        onClicked: root.model.loadMore()
                    }
                    Label {
                        objectName: "keywordFooterCount"
                        anchors.centerIn: parent
                        visible: root.model.footerKind === "count"
                        text: root.model.footerText
                        color: AppTheme.mutedGrey
                    }
                }
            }
        }
    }
    Component {
        id: chip
        TaxonomyChip {
            label: chipData.label
            selected: chipData.selected
            tapAction: () => root.model.selectChip(chipIndex)
        }
    }
    Component {
        id: divider
        Rectangle { width: 1; height: 28; y: 4; color: Qt.rgba(1, 1, 1, 0.16) }
    }
    ChannelsSnackBar { model: root.model }
}
