// The queue in play order: cover, title and artist per row, the current
// row marked with the equaliser; a tap jumps there. Draws `queue`
// (player.queue).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

ListView {
    id: root
    property var queue: null
    model: queue
    clip: true
    spacing: 2
    boundsBehavior: Flickable.StopAtBounds

    delegate: ItemDelegate {
        id: row
        required property int index
        required property string title
        required property string artist
        required property int cover
        required property string artworkUrl
        required property bool current
        required property bool equalizerActive
        objectName: "queueRow" + index
        width: ListView.view.width
        height: 60
        highlighted: current
        onClicked: root.queue.select(index)
        background: Rectangle {
            radius: 10
            color: row.current ? Qt.rgba(1, 1, 1, 0.08) : (row.hovered ? Qt.rgba(1, 1, 1, 0.04) : "transparent")
        }
        contentItem: RowLayout {
            spacing: 12
            CoverArt {
                size: 44
                cornerRadius: 8
                gradient: row.cover
                imageUrl: row.artworkUrl
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: row.title
                    color: row.current ? AppTheme.primary : "white"
                    font.pixelSize: 14
                    font.weight: row.current ? Font.DemiBold : Font.Normal
                    elide: Text.ElideRight
                }
                Label {
                    Layout.fillWidth: true
                    text: row.artist
                    color: AppTheme.mutedGrey
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
            }
            Equalizer {
                objectName: "queueRowEqualizer"
                barCount: 3
                visible: row.current
                active: row.equalizerActive
            }
        }
    }
}
