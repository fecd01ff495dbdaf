// The layout the failure and reopen screens share: the brand background and,
// centred in a scrollable column at most 520 wide, the wordmark, a headline,
// a body text and the screen's actions below them.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

Rectangle {
    id: root
    property string headline
    property string body
    default property alias actions: actionColumn.data

    color: AppTheme.surface
    Behavior on color { ColorAnimation { duration: 200 } }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 64)
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(520, flick.width - 48)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(32, (flick.contentHeight - implicitHeight) / 2)
            spacing: 20

            YoskWordmark {
                id: wordmark
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 180
                Layout.preferredHeight: 180 / wordmark.aspect
                wordmarkWidth: 180
            }
            Label {
                objectName: "startupHeadline"
                Layout.fillWidth: true
                text: root.headline
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 24
                font.bold: true
                color: "white"
            }
            Label {
                objectName: "startupBody"
                Layout.fillWidth: true
                text: root.body
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: AppTheme.lightGrey
                lineHeight: 1.4
            }
            ColumnLayout {
                id: actionColumn
                Layout.fillWidth: true
                spacing: 16
            }
        }
    }
}
