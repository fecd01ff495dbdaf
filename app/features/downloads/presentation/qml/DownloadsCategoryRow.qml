// A row of the library's hub that leads somewhere: an icon (`glyph`, a
// DownloadGlyph kind), a label, the count when given (`count` null hides
// it) and a chevron; a tap runs `tapAction`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

ItemDelegate {
    id: root
    property string glyph: "download"
    property string label
    property var count: null
    property var tapAction: null
    enabled: !!tapAction
    implicitHeight: 56
    Accessible.name: label
    onClicked: if (tapAction) tapAction()
    background: Rectangle { radius: 10; color: root.hovered ? Qt.rgba(1, 1, 1, 0.05) : "transparent" }

    contentItem: RowLayout {
        spacing: 14
        DownloadGlyph { width: 20; height: 20; kind: root.glyph; color: "white" }
        Label {
            Layout.fillWidth: true
            text: root.label
            color: "white"
            font.pixelSize: 15
            elide: Text.ElideRight
        }
        Label {
            objectName: "categoryCount"
            visible: root.count !== null && root.count !== undefined
            text: visible ? String(root.count) : ""
            color: AppTheme.mutedGrey
            font.pixelSize: 14
        }
        DownloadGlyph { width: 16; height: 16; kind: "chevron"; color: AppTheme.mutedGrey }
    }
}
