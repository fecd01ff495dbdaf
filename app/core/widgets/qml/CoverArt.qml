// Cover art: the network image filling a rounded square, over the cover's
// gradient, which also shows while there is no image or it fails to load.
// With a caption, a scrim and the caption lie over it.
import QtQuick
import QtQuick.Controls
import Yosk.Core

Item {
    id: root
    property int gradient: CoverGradient.Cafe
    property real size: NaN            // square side; NaN fills the width
    property real cornerRadius: 14
    property string caption
    property string imageUrl

    readonly property string imageSource: Widgets.hasCoverImage(imageUrl) ? Widgets.coverImageSource(imageUrl) : ""
    readonly property bool showingImage: imageSource !== "" && canvas.loadedSource === imageSource
    readonly property var colors: Widgets.coverColors(gradient)

    width: isNaN(size) ? (parent ? parent.width : 168) : size
    height: width
    implicitWidth: isNaN(size) ? 168 : size
    implicitHeight: implicitWidth

    Canvas {
        id: canvas
        objectName: "coverCanvas"
        anchors.fill: parent
        property string loadedSource: ""
        property size imageSize: Qt.size(0, 0)

        function roundedRect(ctx, w, h, r) {
            r = Math.max(0, Math.min(r, w / 2, h / 2))
            ctx.beginPath()
            ctx.moveTo(r, 0)
            ctx.arcTo(w, 0, w, h, r)
            ctx.arcTo(w, h, 0, h, r)
            ctx.arcTo(0, h, 0, 0, r)
            ctx.arcTo(0, 0, w, 0, r)
            ctx.closePath()
        }

        onPaint: {
            const ctx = getContext("2d")
            const w = width, h = height
            ctx.reset()
            if (w <= 0 || h <= 0)
                return
            ctx.save()
            roundedRect(ctx, w, h, root.cornerRadius)
            ctx.clip()
            const g = ctx.createLinearGradient(0, 0, w, h)
            const stops = Widgets.coverGradientStops()
            for (let i = 0; i < 3; ++i)
                g.addColorStop(stops[i], root.colors[i])
            ctx.fillStyle = g
            ctx.fillRect(0, 0, w, h)
            if (root.showingImage && imageSize.width > 0 && imageSize.height > 0) {
                // Fill the box, cropping the longer side.
                const scale = Math.max(w / imageSize.width, h / imageSize.height)
                const sw = w / scale, sh = h / scale
                ctx.drawImage(loadedSource, (imageSize.width - sw) / 2, (imageSize.height - sh) / 2, sw, sh, 0, 0, w, h)
                if (root.caption !== "") {
                    const scrim = ctx.createLinearGradient(0, 0, 0, h)
                    scrim.addColorStop(0, Qt.rgba(0, 0, 0, 0))
                    scrim.addColorStop(1, Qt.rgba(0, 0, 0, 0.54))
                    ctx.fillStyle = scrim
                    ctx.fillRect(0, 0, w, h)
                }
            }
            ctx.restore()
        }

        // A cached image reports loaded at once, maybe before the canvas
        // can draw; then it is taken up when the canvas becomes available.
        function adoptLoadedImage() {
            if (!available)
                return
            if (root.imageSource !== "" && isImageLoaded(root.imageSource)) {
                const data = getContext("2d").createImageData(root.imageSource)
                imageSize = Qt.size(data.width, data.height)
                loadedSource = root.imageSource
            }
            requestPaint()
        }
        onImageLoaded: adoptLoadedImage()
        onAvailableChanged: adoptLoadedImage()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
    }

    function startLoading() {
        canvas.loadedSource = ""
        if (imageSource !== "") {
            canvas.loadImage(imageSource)
            canvas.adoptLoadedImage()
        }
        canvas.requestPaint()
    }
    onImageSourceChanged: startLoading()
    onColorsChanged: canvas.requestPaint()
    onCaptionChanged: canvas.requestPaint()
    onCornerRadiusChanged: canvas.requestPaint()
    Component.onCompleted: startLoading()

    Label {
        objectName: "coverCaption"
        visible: root.caption !== ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Math.max(10, root.width * 0.07)
        text: root.caption.toUpperCase()
        color: "white"
        font.bold: true
        font.pixelSize: Math.max(11, Math.min(18, root.width * 0.09))
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
}
