// The product wordmark at a given height (or width; the other follows).
import QtQuick

Image {
    id: root
    property real wordmarkHeight: NaN
    property real wordmarkWidth: NaN
    readonly property real aspect: sourceSize.height > 0 ? sourceSize.width / sourceSize.height : 2.5625

    source: "qrc:/assets/branding/wordmark.png"
    fillMode: Image.PreserveAspectFit
    smooth: true
    mipmap: true
    height: !isNaN(wordmarkHeight) ? wordmarkHeight : !isNaN(wordmarkWidth) ? wordmarkWidth / aspect : 40
    width: height * aspect
    Accessible.role: Accessible.Graphic
    Accessible.name: "yosk"
}
