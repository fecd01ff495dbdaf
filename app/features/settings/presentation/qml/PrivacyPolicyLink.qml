// "Privacy policy": an underlined accent text button, aligned to the start.
import QtQuick
import QtQuick.Controls
import Yosk.Core

Button {
    id: root
    signal open()
    objectName: "privacyPolicyLink"
    flat: true
    leftPadding: 0
    contentItem: Label {
        text: L10n.t.privacyPolicy
        color: AppTheme.primary
        font.underline: true
    }
    background: Item {}
    onClicked: root.open()
}
