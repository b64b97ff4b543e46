import QtQuick 2.9
import QtQuick.Controls 2.2 as Controls
import AppStyles 1.0

Controls.Label {
    id: label

    property string telemetrySuffix: "Label"
    property color blueRegular: "#0078D6"
    property color bluePressed: "#0063A7"
    property color blueHovered: "#6EC4E7"
    property color blueDisabled: "#80d0ee"
    // The buttons whose clicks, off a link, go on to what lies below (a check box takes both).
    property alias passedClickButtons: clickArea.passedButtons

    font.family: Typography.family
    font.weight: Font.Normal
    font.pixelSize: Typography.regularFontSize
    color: Qt.rgba(0, 0, 0, 0.54)
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignTop
    textFormat: Text.RichText
    lineHeightMode: Text.FixedHeight
    lineHeight: 20
    wrapMode: Text.WordWrap
    fontSizeMode: Text.Fit
    linkColor: !enabled ? "#80d0ee" : clickArea.pressed && clickArea.overLink ? "#00589C"
                                    : clickArea.overLink ? "#1A99FD" : "#0078D6"
    onLinkActivated: Qt.openUrlExternally(link)

    LinkLabelArea {
        id: clickArea
        linkOffset: label.leftPadding
    }
}
