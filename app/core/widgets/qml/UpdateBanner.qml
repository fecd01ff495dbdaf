// A full-width strip across the top of the content offering a newer
// version: an update symbol, the text, "Download" and a close button. It
// draws its view model (`model`): shown, text, downloadLabel, closeLabel,
// download(), dismiss().
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Yosk.Core

Rectangle {
    id: root
    property var model: null

    visible: !!model && model.shown
    width: parent ? parent.width : implicitWidth
    implicitHeight: visible ? 52 : 0
    color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.14)
    border.width: 0

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.35)
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 6
        spacing: 12

        // A system-update symbol: an arrow down into a tray.
        Shape {
            objectName: "updateBannerIcon"
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            ShapePath {
                strokeColor: AppTheme.primary
                strokeWidth: 2
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                joinStyle: ShapePath.RoundJoin
                startX: 10; startY: 2
                PathLine { x: 10; y: 13 }
                PathMove { x: 5.5; y: 8.5 }
                PathLine { x: 10; y: 13 }
                PathLine { x: 14.5; y: 8.5 }
                PathMove { x: 3; y: 13 }
                PathLine { x: 3; y: 18 }
                PathLine { x: 17; y: 18 }
                PathLine { x: 17; y: 13 }
            }
        }
        Label {
            objectName: "updateBannerText"
            Layout.fillWidth: true
            text: root.model ? root.model.text : ""
            color: "white"
            font.pixelSize: 14
            elide: Text.ElideRight
        }
        Button {
            objectName: "updateBannerDownload"
            flat: true
            text: root.model ? root.model.downloadLabel : ""
            font.capitalization: Font.MixedCase  // the text as written
            onClicked: root.model.download()
        }
        ToolButton {
            id: closeButton
            objectName: "updateBannerClose"
            Layout.alignment: Qt.AlignVCenter
            Accessible.name: root.model ? root.model.closeLabel : ""
            ToolTip.visible: hovered
            ToolTip.text: root.model ? root.model.closeLabel : ""
            onClicked: root.model.dismiss()
            contentItem: Item {
                implicitWidth: 14
                implicitHeight: 14
                Shape {
                    anchors.centerIn: parent
                    width: 14
                    height: 14
                    ShapePath {
                        strokeColor: "white"
                        strokeWidth: 2
                        capStyle: ShapePath.RoundCap
                        startX: 2; startY: 2
                        PathLine { x: 12; y: 12 }
                        PathMove { x: 12; y: 2 }
                        PathLine { x: 2; y: 12 }
                    }
                }
            }
        }
    }
}
