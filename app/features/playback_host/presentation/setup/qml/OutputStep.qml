// The output page: the binding it will make and the output chooser.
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
        text: root.body.outputIntro || ""
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    DeviceBindingSummary {
        visible: root.body.showSummary === true
        zone: root.body.summary ? root.body.summary.zone || "" : ""
        player: root.body.summary ? root.body.summary.player || "" : ""
        output: root.body.summary ? root.body.summary.output || "" : ""
        Layout.fillWidth: true
    }
    OutputSelectionFields {
        setup: root.setup
        Layout.fillWidth: true
    }
}
