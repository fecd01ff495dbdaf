// The current page: the route's mounted component created with its model,
// or the placeholder with the route's title. A new model makes a new page.
// Only an active slot holds the page: a layout that is not shown holds none,
// so that one page (and one set of its sheets) exists per model.
import QtQuick

Item {
    id: root
    property var app: null
    property bool active: true
    readonly property url pageUrl: app && active ? app.pageSource : ""
    property var mountedModel: undefined
    property url mountedUrl: ""
    clip: true

    function mount() {
        const model = root.app && root.active ? root.app.pageModel : null
        if (root.pageUrl === root.mountedUrl && model === root.mountedModel) return
        root.mountedUrl = root.pageUrl
        root.mountedModel = model
        if (root.pageUrl.toString() === "") loader.source = ""
        else loader.setSource(root.pageUrl, root.app.pageProperties)
    }
    onActiveChanged: mount()

    Loader {
        id: loader
        objectName: "pageLoader"
        anchors.fill: parent
    }
    Connections {
        target: root.app
        function onLocationChanged() { root.mount() }
    }
    Component.onCompleted: mount()
    PlaceholderPage {
        anchors.fill: parent
        visible: root.pageUrl.toString() === ""
        titleKey: root.app ? root.app.pageTitleKey : ""
    }
}
