// Choosing between one player and several players.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

ColumnLayout {
    id: root
    property var setup: null
    readonly property var body: setup ? setup.body : ({})
    spacing: 12

    Label {
        text: L10n.t.hostSetupModeChangeIntro
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    HostUsageModeSelector {
        selected: root.body.selectedUsageMode || ""
        singleEnabled: root.body.singleEnabled === true
        Layout.fillWidth: true
        onChosen: mode => root.setup.selectUsageMode(mode)
    }
    Label {
        objectName: "modeWarning"
        visible: (root.body.modeWarning || "") !== ""
        text: root.body.modeWarning || ""
        color: "#F5A623"
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
}
