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
        // Read here, not through pageUrl: a change of `active` may reach this before that binding.
        const url = root.app && root.active ? root.app.pageSource : ""
        const model = root.app && root.active ? root.app.pageModel : null
        if (url === root.mountedUrl && model === root.mountedModel) return
        root.mountedUrl = url
        root.mountedModel = model
        if (url.toString() === "") loader.source = ""
        else loader.setSource(url, root.app.pageProperties)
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
