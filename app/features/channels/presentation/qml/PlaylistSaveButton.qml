// The bookmark of a playlist: over artwork a dark translucent circle (white
// outline when not saved, filled accent when saved); "ghost" a plain accent
// icon button. The tooltip is the label the view model gives.
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Yosk.Core

AbstractButton {
    id: root
    property bool saved: false
    property bool ghost: false
    property string label: saved ? L10n.t.playlistUnsave : L10n.t.playlistSave
    property var tapAction: null

    implicitWidth: ghost ? 40 : 28
    implicitHeight: implicitWidth
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    ToolTip.visible: hovered
    ToolTip.text: label
    onClicked: if (tapAction) tapAction()

    background: Rectangle {
        radius: width / 2
        color: root.ghost ? (root.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent") : Qt.rgba(0, 0, 0, 0.45)
    }
    contentItem: Item {
        Shape {
            id: glyph
            anchors.centerIn: parent
            width: 12
            height: 16
            readonly property color ink: root.saved || root.ghost ? AppTheme.seed : "white"
            ShapePath {
                strokeColor: glyph.ink
                strokeWidth: 1.6
                fillColor: root.saved ? glyph.ink : "transparent"
                joinStyle: ShapePath.RoundJoin
                startX: 0; startY: 0
                PathLine { x: 12; y: 0 }
                PathLine { x: 12; y: 16 }
                PathLine { x: 6; y: 11 }
                PathLine { x: 0; y: 16 }
                PathLine { x: 0; y: 0 }
            }
        }
    }
}
