// What finishing the setup will do.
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
        visible: (root.body.customerLine || "") !== ""
        text: root.body.customerLine || ""
        color: AppTheme.mutedGrey
    }
    DeviceBindingSummary {
        zone: root.body.summary ? root.body.summary.zone || "" : ""
        player: root.body.summary ? root.body.summary.player || "" : ""
        output: root.body.summary ? root.body.summary.output || "" : ""
        Layout.fillWidth: true
    }
    ConfirmationNotice {
        text: root.body.notice || ""
        Layout.fillWidth: true
    }
    Label {
        text: L10n.t.hostSetupReviewNoMusic
        color: AppTheme.mutedGrey
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
}
