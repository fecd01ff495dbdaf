// A placeholder box with a faint white fill, while a section loads.
import QtQuick

Rectangle {
    property real boxWidth: NaN   // NaN: the parent's width
    property real boxHeight: 18
    width: isNaN(boxWidth) ? (parent ? parent.width : 0) : boxWidth
    height: boxHeight
    radius: 6
    color: Qt.rgba(1, 1, 1, 0.06)
}
