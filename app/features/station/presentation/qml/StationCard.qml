// One station: its square picture (gradient with the artwork, or a radio
// icon over the gradient), the "Now playing" badge when selected, the name
// on up to two lines (gold when selected) and the trimmed description.
// Shrinks to 96 % while pressed.
import QtQuick
import QtQuick.Controls
import Yosk.Core
import Yosk.Widgets

Item {
    id: root
    property var station: null
    signal tapped(string id)
    readonly property bool selected: !!station && station.selected
    width: 168
    height: column.implicitHeight
    scale: mouse.pressed ? 0.96 : 1
    Behavior on scale { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
    Accessible.role: Accessible.Button
    Accessible.name: station ? station.name : ""
    Accessible.checked: selected

    MouseArea { id: mouse; anchors.fill: parent; onClicked: if (root.station) root.tapped(root.station.id) }

    Column {
        id: column
        width: parent.width
        Item {
            width: 168; height: 168
            CoverArt {
                size: 168
                gradient: root.station ? root.station.cover : CoverGradient.Cafe
                imageUrl: root.station ? root.station.artworkUrl : ""
            }
            RadioGlyph {
                anchors.centerIn: parent
                width: 44; height: 44
                visible: !!root.station && root.station.radioIcon
            }
            Rectangle {
                objectName: "nowPlayingBadge"
                visible: root.selected
                anchors { left: parent.left; bottom: parent.bottom; margins: 8 }
                width: badge.implicitWidth + 16; height: 24; radius: 12
                color: "#D3A56D"
                Label { id: badge; anchors.centerIn: parent; text: L10n.t.stationNowPlaying; color: "#1A1208"; font.pixelSize: 12; font.weight: Font.DemiBold }
            }
        }
        Item { width: 1; height: 10 }
        Label {
            width: parent.width
            text: root.station ? root.station.name : ""
            color: root.selected ? "#D3A56D" : "white"
            font.pixelSize: 15
            lineHeightMode: Text.FixedHeight
            lineHeight: 15 * 1.25
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
        Item { width: 1; height: 3 }
        Label {
            width: parent.width
            text: root.station ? root.station.description : ""
            color: AppTheme.mutedGrey
            font.pixelSize: 13
            lineHeightMode: Text.FixedHeight
            lineHeight: 13 * 1.3
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }
}
