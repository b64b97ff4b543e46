import QtQuick 2.9
import QtQuick.Controls 2.2 as Controls
import AppStyles 1.0

// What Label and SmallLabel share: their blues, the colour of their links by state and their click area.
// Rich text ignores `linkColor` (its links take the application palette's blue), so a rich-text label
// shows its text behind a style sheet that gives the links that colour; the label types keep the text
// as the page set it in a `text` of their own and show it through `shownText`.
Controls.Label {
    id: label

    property alias shownText: label.text
    property color blueRegular: "#0078D6"
    property color bluePressed: "#0063A7"
    property color blueHovered: "#6EC4E7"
    property color blueDisabled: "#80d0ee"
    // The buttons whose clicks, off a link, go on to what lies below.
    property alias passedClickButtons: clickArea.passedButtons
    property alias linkOffset: clickArea.linkOffset

    function styled(text) {
        return textFormat === Text.RichText && text !== "" ? "<style>a { color: %1; }</style>".arg(linkColor) + text
                                                           : text
    }

    font.family: Typography.family
    font.weight: Font.Normal
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignTop
    lineHeightMode: Text.FixedHeight
    lineHeight: 20
    wrapMode: Text.WordWrap
    fontSizeMode: Text.Fit
    linkColor: !enabled ? "#80d0ee" : clickArea.pressed && clickArea.overLink ? "#00589C"
                                    : clickArea.overLink ? "#1A99FD" : "#0078D6"
    onLinkActivated: Qt.openUrlExternally(link)

    LinkLabelArea {
        id: clickArea
    }
}
