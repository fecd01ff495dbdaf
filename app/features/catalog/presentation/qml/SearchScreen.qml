// The search screen: the title, the query field (focused on open), the
// filter bar on the "All" tab, the tabs and one lazy list of the tab's
// items. Draws `model` (SearchScreenModel); what each tab lists is its
// decision.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

Item {
    id: root
    property var model: null
    objectName: "searchScreen"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ContentBounds {
            Layout.fillWidth: true
            Layout.preferredHeight: header.implicitHeight
            ColumnLayout {
                id: header
                x: 16
                width: parent.width - 32
                spacing: 12

                Label {
                    objectName: "searchTitle"
                    Layout.topMargin: 12
                    text: L10n.t.searchTitle
                    color: "white"
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                }
                TextField {
                    id: field
                    objectName: "searchField"
                    Layout.fillWidth: true
                    placeholderText: L10n.t.searchHint
                    leftPadding: 44
                    inputMethodHints: Qt.ImhNoPredictiveText
                    EnterKey.type: Qt.EnterKeySearch
                    onTextEdited: root.model.setText(text)
                    background: Rectangle {
                        radius: height / 2
                        color: Qt.rgba(1, 1, 1, 0.08)
                        border.width: field.activeFocus ? 1 : 0
                        border.color: AppTheme.seed
                    }
                    Label {
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\u2315"
                        color: AppTheme.mutedGrey
                        font.pixelSize: 18
                    }
                }
                Flickable {
                    objectName: "searchFilterBar"
                    visible: root.model.tab === 0
                    Layout.fillWidth: true
                    Layout.preferredHeight: filters.implicitHeight
                    contentWidth: filters.implicitWidth
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    Row {
                        id: filters
                        spacing: 8
                        ComboBox {
                            objectName: "genreFilter"
                            implicitContentWidthPolicy: ComboBox.WidestText
                            model: root.model.genreLabels
                            currentIndex: root.model.genreIndex
                            displayText: currentIndex < 0 ? root.model.genreLabels[0] : currentText
                            onActivated: index => root.model.selectGenre(index)
                        }
                        ComboBox {
                            objectName: "moodFilter"
                            implicitContentWidthPolicy: ComboBox.WidestText
                            model: root.model.moodLabels
                            currentIndex: root.model.moodIndex
                            displayText: currentIndex < 0 ? root.model.moodLabels[0] : currentText
                            onActivated: index => root.model.selectMood(index)
                        }
                        Repeater {
                            model: [L10n.t.filterAll, L10n.t.filterVocals, L10n.t.filterInstrumental]
                            delegate: TaxonomyChip {
                                required property int index
                                required property string modelData
                                objectName: "vocalsChip" + index
                                anchors.verticalCenter: parent.verticalCenter
                                label: modelData
                                selected: root.model.vocalsIndex === index
                                tapAction: () => root.model.selectVocals(index)
                            }
                        }
                    }
                }
                TabBar {
                    id: tabs
                    objectName: "searchTabs"
                    Layout.fillWidth: true
                    currentIndex: root.model.tab
                    background: Item {}
                    Repeater {
                        model: [L10n.t.searchTabAll, L10n.t.searchTabAlbums, L10n.t.searchTabArtists]
                        delegate: TabButton {
                            required property int index
                            required property string modelData
                            objectName: "searchTab" + index
                            text: modelData
                            onClicked: root.model.selectTab(index)
                        }
                    }
                }
            }
        }

        ContentBounds {
            Layout.fillWidth: true
            Layout.fillHeight: true
            ListView {
                id: list
                objectName: "searchResults"
                width: parent.width
                height: parent.height
                clip: true
                model: root.model.items
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                delegate: Loader {
                    id: entry
                    required property int index
                    required property var modelData
                    width: ListView.view.width
                    height: modelData.centred ? ListView.view.height : implicitHeight
                    sourceComponent: modelData.kind === "heading" ? headingItem
                                   : modelData.kind === "progress" || modelData.kind === "footerProgress" ? progressItem
                                   : modelData.kind === "message" ? messageItem
                                   : modelData.kind === "footerButton" || modelData.kind === "loadMore" ? buttonItem
                                   : rowItem
                    Component {
                        id: headingItem
                        ListSectionHeader {
                            leftPadding: 16
                            topPadding: 16
                            title: entry.modelData.title
                        }
                    }
                    Component {
                        id: progressItem
                        Item {
                            implicitHeight: entry.modelData.kind === "footerProgress" ? 46 : 64
                            BusyIndicator {
                                objectName: "searchProgress"
                                anchors.centerIn: parent
                                width: entry.modelData.kind === "footerProgress" ? 22 : 40
                                height: width
                                running: true
                            }
                        }
                    }
                    Component {
                        id: messageItem
                        Item {
                            implicitHeight: message.implicitHeight + 24
                            MutedMessage {
                                id: message
                                objectName: "searchMessage"
                                anchors.centerIn: parent
                                width: parent.width - 48
                                message: entry.modelData.title
                                actionLabel: entry.modelData.retry !== "" ? L10n.t.searchTryAgain : ""
                                action: entry.modelData.retry === "searches" ? (() => root.model.retry())
                                      : entry.modelData.retry === "playlists" ? (() => root.model.retryPlaylists())
                                      : null
                            }
                        }
                    }
                    Component {
                        id: buttonItem
                        Item {
                            implicitHeight: button.implicitHeight + 24
                            Button {
                                id: button
                                objectName: entry.modelData.kind === "loadMore" ? "searchLoadMore" : "playlistsFooter"
                                anchors.centerIn: parent
                                flat: true
                                text: entry.modelData.title
                                onClicked: entry.modelData.kind === "loadMore" ? root.model.loadMore()
                                                                              : root.model.loadMorePlaylists()
                            }
                        }
                    }
                    Component {
                        id: rowItem
                        ItemDelegate {
                            objectName: entry.modelData.kind + "Row" + entry.index
                            onClicked: root.model.activate(entry.index)
                            contentItem: RowLayout {
                                spacing: 14
                                CoverArt {
                                    size: 44
                                    cornerRadius: entry.modelData.kind === "artist" ? 22 : 8
                                    gradient: entry.modelData.gradient
                                    imageUrl: entry.modelData.artworkUrl
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label {
                                        Layout.fillWidth: true
                                        text: entry.modelData.title
                                        color: "white"
                                        font.pixelSize: 15
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        visible: text !== ""
                                        text: entry.modelData.subtitle
                                        color: AppTheme.mutedGrey
                                        font.pixelSize: 13
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                    }
                                }
                                Label {
                                    visible: text !== ""
                                    text: entry.modelData.trailing
                                    color: AppTheme.mutedGrey
                                    font.pixelSize: 13
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component.onCompleted: {
        field.text = root.model.text
        field.forceActiveFocus()
    }
}
