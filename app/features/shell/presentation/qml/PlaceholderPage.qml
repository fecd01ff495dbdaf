// A page that is not part of this build yet: its route's title on the app's
// background.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

YoskScaffold {
    id: root
    objectName: "placeholderPage"
    property string titleKey: ""

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        spacing: 12
        Label {
            objectName: "placeholderTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: L10n.t[root.titleKey] || ""
            font.pixelSize: 28
            font.weight: Font.DemiBold
            color: "white"
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: L10n.t.pageComingSoon
            color: AppTheme.mutedGrey
            wrapMode: Text.Wrap
        }
    }
}
