import QtQuick 2.9
import QtQuick.Controls 2.2

// The frame of every built-in page: a view swiped by hand only with the test option, the page indicator
// hidden, the current page's footer (and, when `showsTitle`, its title) put into the window.
SwipeView {
    id: builtInView

    property bool showsTitle: false
    property bool quitsOnClose: false

    function installCurrentPage() {
        var page = currentItem
        if (!page) {
            mainApplicationWindow.setupFooter(undefined)
            return
        }
        mainApplicationWindow.setupFooter(page.pageFooterComponent, page.pageFooterSeparate)
        if (showsTitle)
            mainApplicationWindow.pageText = page.title
    }

    interactive: mainApplicationWindow.interactiveView
    focus: true
    onCurrentItemChanged: installCurrentPage()

    Component.onCompleted: {
        mainApplicationWindow.pageIndicator.visible = false
        installCurrentPage()
    }

    Connections {
        target: builtInView.quitsOnClose ? mainApplicationWindow : null
        function onClosing(close) {
            close.accepted = true
            Qt.quit()
        }
    }
}
