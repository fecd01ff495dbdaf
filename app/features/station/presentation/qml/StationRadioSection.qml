// The "Radio" shelf: three placeholder cards while the list loads, nothing
// for an empty or failed list, else one card per station in a horizontal
// row, 12 apart, as high as a card at the current text scale. A failed
// start shows the notice when `showNotice` is given.
import QtQuick
import QtQuick.Controls
import Yosk.Core

Column {
    id: root
    property var stations: null
    property var showNotice: null
    property real textScale: 1.0
    visible: !!stations && stations.body !== "hidden"
    spacing: 10

    Connections {
        target: root.stations
        function onUnavailable() { if (root.showNotice) root.showNotice(L10n.t.stationUnavailable) }
    }

    Label { text: L10n.t.stationShelfTitle; color: "white"; font.pixelSize: 20; font.weight: Font.Bold }

    ListView {
        objectName: "stationRow"
        width: parent.width
        height: root.stations ? root.stations.cardHeight(root.textScale) : 236
        orientation: ListView.Horizontal
        spacing: 12
        clip: true
        model: !root.stations ? 0 : root.stations.body === "placeholders" ? 3 : root.stations.cards
        delegate: Loader {
            required property var modelData
            required property int index
            sourceComponent: root.stations && root.stations.body === "placeholders" ? placeholder : card
            property var station: typeof modelData === "object" ? modelData : null
        }
    }

    Component {
        id: placeholder
        Column {
            spacing: 10
            Rectangle { width: 168; height: 168; radius: 14; color: Qt.rgba(1, 1, 1, 0.06) }
            Rectangle { width: 120; height: 14; radius: 7; color: Qt.rgba(1, 1, 1, 0.06) }
            Rectangle { width: 90; height: 12; radius: 6; color: Qt.rgba(1, 1, 1, 0.05) }
        }
    }

    Component {
        id: card
        StationCard {
            station: parent ? parent.station : null
            onTapped: (id) => root.stations.play(id)
        }
    }
}
