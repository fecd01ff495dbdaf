// Shown while the host or a player is still starting.
import QtQuick
import QtQuick.Controls
import Yosk.Core
import QtQuick.Controls.Material
import Yosk.Widgets

YoskScaffold {
    BusyIndicator {
        anchors.centerIn: parent
        width: 32; height: 32
        Material.accent: AppTheme.primary
    }
}
