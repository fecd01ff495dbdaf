// The small, semi-bold, muted heading above a list section.
import QtQuick
import QtQuick.Controls
import Yosk.Core

Label {
    property alias title: root.text
    id: root
    color: AppTheme.mutedGrey
    font.pixelSize: 13
    font.weight: Font.DemiBold
    font.letterSpacing: 0.4
    topPadding: 8
    bottomPadding: 6
    elide: Text.ElideRight
    Accessible.role: Accessible.Heading
}
