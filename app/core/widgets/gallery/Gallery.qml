// Every shared component on one page, for the UI test and for review.
import QtQuick
import QtQuick.Controls
import Yosk.Core
import Yosk.Widgets

ApplicationWindow {
    id: gallery
    width: 1200
    height: 860
    visible: true
    color: "black"

    property real lastSeek: -1
    property string chip: "all"
    property int mutedActions: 0
    property bool eqActive: true
    component GalleryPage: Rectangle {
        property alias title: pageTitle.text
        color: AppTheme.surface
        border.color: AppTheme.mutedGrey
        Label { id: pageTitle; anchors.centerIn: parent; color: AppTheme.lightGrey }
    }

    // Stands in for the update banner's view model.
    property QtObject bannerModel: QtObject {
        property bool shown: true
        property string text: L10n.localeName && L10n.format("updateAvailable", {version: "0.17.2"})
        property string downloadLabel: L10n.t.updateDownload
        property string closeLabel: L10n.t.updateClose
        function download() {}
        function dismiss() { shown = false }
    }

    YoskScaffold {
        objectName: "scaffold"
        anchors.fill: parent

        Flickable {
            anchors.fill: parent
            contentHeight: bounds.height + 40

            ContentBounds {
                id: bounds
                objectName: "bounds"
                width: parent.width
                height: column.implicitHeight

                Column {
                    id: column
                    width: parent.width
                    spacing: 14
                    padding: 20

                    UpdateBanner { objectName: "banner"; model: gallery.bannerModel; width: column.width - 40 }

                    Row {
                        spacing: 32
                        YoskWordmark { objectName: "wordmark"; wordmarkHeight: 48 }
                        YoskWordmark { objectName: "wordmarkByWidth"; wordmarkWidth: 104; anchors.bottom: parent.bottom }
                    }

                    ListSectionHeader { objectName: "sectionHeader"; title: L10n.t.addedToday }

                    Row {
                        spacing: 10
                        TaxonomyChip { objectName: "chipAll"; label: L10n.t.filterAll; selected: gallery.chip === "all"; tapAction: () => gallery.chip = "all" }
                        TaxonomyChip { objectName: "chipVocals"; label: L10n.t.filterVocals; selected: gallery.chip === "vocals"; tapAction: () => gallery.chip = "vocals" }
                        TaxonomyChip { objectName: "chipInert"; label: L10n.t.addedYesterday }
                        StatusPill { objectName: "pillPaired"; status: PillStatus.Playing; label: L10n.t.pillPaired; anchors.verticalCenter: parent.verticalCenter }
                        StatusPill { status: PillStatus.Attention; label: L10n.t.addedToday; anchors.verticalCenter: parent.verticalCenter }
                        StatusPill { status: PillStatus.Idle; label: L10n.t.addedYesterday; anchors.verticalCenter: parent.verticalCenter }
                        StatusPill { status: PillStatus.Error; label: L10n.t.libraryEmpty; anchors.verticalCenter: parent.verticalCenter }
                    }

                    Column {
                        width: Math.min(560, column.width - 40)
                        DialogParagraph { objectName: "paragraphOverage"; text: L10n.localeName && L10n.format("storageCapacityOverage", {amount: L10n.formatBytes(1250000000)}) }
                        DialogParagraph { objectName: "paragraphMonth"; text: L10n.localeName && L10n.format("scheduleSeasonMonthOption", {month: 7}) }
                    }

                    Row {
                        spacing: 24
                        MutedMessage { objectName: "mutedEmpty"; width: 300; height: 60; message: L10n.t.libraryEmpty }
                        MutedMessage {
                            objectName: "mutedWithAction"; width: 360; height: 96
                            message: L10n.t.libraryLoadError
                            actionLabel: L10n.t.updateDownload
                            action: () => gallery.mutedActions += 1
                        }
                        // A tap pushes the second page, the next tap pops it.
                        FadeOutgoingStackView {
                            id: pageStack
                            objectName: "pageStack"
                            width: 300; height: 96
                            clip: true
                            initialItem: Component { GalleryPage { title: L10n.t.addedToday } }
                            TapHandler {
                                onTapped: pageStack.depth > 1 ? pageStack.pop() : pageStack.push(secondPage)
                            }
                            Component { id: secondPage; GalleryPage { title: L10n.t.addedYesterday } }
                        }
                    }

                    Row {
                        spacing: 12
                        Label { text: L10n.formatClock(75 * 60000 + 3000); color: AppTheme.mutedGrey; anchors.verticalCenter: parent.verticalCenter }
                        SeekBar { objectName: "seekWithThumb"; width: 400; progress: 0.35; thumbShown: true; seekAction: f => gallery.lastSeek = f; anchors.verticalCenter: parent.verticalCenter }
                        Label { text: L10n.formatClock(59000); color: AppTheme.mutedGrey; anchors.verticalCenter: parent.verticalCenter }
                    }
                    SeekBar { objectName: "seekPlain"; width: 400; progress: 1.4 }

                    Row {
                        spacing: 20
                        Equalizer { objectName: "eq3"; barCount: 3; active: gallery.eqActive }
                        Equalizer { objectName: "eq4"; barCount: 4; active: gallery.eqActive }
                        Equalizer { objectName: "eqIdle"; barCount: 4; active: false }
                    }

                    Flow {
                        width: column.width - 40
                        spacing: 14
                        Repeater {
                            model: ["cafe", "night", "spa", "dine", "pool", "gym"]
                            CoverArt {
                                objectName: "cover_" + modelData
                                size: 140
                                gradient: Widgets.coverGradientByName(modelData)
                                caption: modelData === "night" ? "" : L10n.t.filterVocals + " · " + modelData
                            }
                        }
                        CoverArt { objectName: "coverImage"; size: 140; gradient: CoverGradient.Night; imageUrl: " qrc:/assets/branding/wordmark.png "; caption: L10n.t.pillPaired }
                        CoverArt { objectName: "coverBroken"; size: 140; gradient: CoverGradient.Pool; imageUrl: "http://127.0.0.1:1/missing.jpg" }
                        CoverArt { objectName: "coverBlank"; size: 140; gradient: CoverGradient.Spa; imageUrl: "   " }
                    }
                }
            }
        }
    }
}
