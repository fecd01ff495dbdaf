// The start-up screen: the brand background with the wordmark and a small
// progress indicator below it, nothing else.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Yosk.Core
import Yosk.Widgets

Rectangle {
    id: root
    color: AppTheme.surface

    Behavior on color { ColorAnimation { duration: 200 } }

    Column {
        anchors.centerIn: parent
        spacing: 28

        YoskWordmark {
            anchors.horizontalCenter: parent.horizontalCenter
            wordmarkWidth: 180
        }

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 32
            height: 32
            running: true
            Material.accent: AppTheme.primary
        }
    }
}
