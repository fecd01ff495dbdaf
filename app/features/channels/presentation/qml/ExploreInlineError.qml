// "Couldn't load this section" with a Retry text button running `retry`.
import QtQuick
import QtQuick.Controls
import Yosk.Core

Row {
    id: root
    property var retry: null
    objectName: "exploreInlineError"
    spacing: 12
    Label {
        anchors.verticalCenter: parent.verticalCenter
        text: L10n.t.exploreSectionError
        color: AppTheme.lightGrey
    }
    Button {
        objectName: "exploreInlineErrorRetry"
        flat: true
        text: L10n.t.exploreRetry
        onClicked: if (root.retry) root.retry()
    }
}
