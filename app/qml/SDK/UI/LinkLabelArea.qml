import QtQuick 2.9

// The click area of a label: reports the click, opens a link under the pointer when the label shows rich
// text, lets other clicks of the buttons in `passedButtons` through, and tracks the pointer over links.
ClickReporter {
    id: area

    property int linkOffset: 0
    property int passedButtons: Qt.LeftButton
    property bool overLink: false

    function linkUnder(mouse) {
        return reported.textFormat === Text.RichText ? reported.linkAt(mouse.x - linkOffset, mouse.y) : ""
    }

    propagateComposedEvents: true
    hoverEnabled: reported.textFormat === Text.RichText
    cursorShape: overLink ? Qt.PointingHandCursor : Qt.ArrowCursor
    onPositionChanged: overLink = linkUnder(mouse) !== ""
    onExited: overLink = false
    onClicked: {
        report(mouse)
        if (!(mouse.button & passedButtons))
            return
        var link = linkUnder(mouse)
        if (link !== "")
            Qt.openUrlExternally(link)
        else
            mouse.accepted = false
    }
}
