// The usage mode an added player keeps, shown locked.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

RowLayout {
    property string title: ""
    spacing: 12
    Label { text: "\u25a3"; font.pixelSize: 18 }
    ColumnLayout {
        Layout.fillWidth: true
        Label { objectName: "readOnlyMode"; text: parent.parent.title; font.bold: true }
        Label {
            text: L10n.t.hostSetupReadOnlyModeHint
            color: AppTheme.mutedGrey
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }
}
