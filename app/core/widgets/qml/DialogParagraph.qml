// One body paragraph of an explanatory dialog; several stack with space between.
import QtQuick
import QtQuick.Controls
import Yosk.Core

Label {
    property alias paragraph: root.text
    id: root
    width: parent ? parent.width : implicitWidth
    color: AppTheme.lightGrey
    font.pixelSize: 14
    lineHeight: 1.45
    wrapMode: Text.Wrap
    bottomPadding: 12
}
