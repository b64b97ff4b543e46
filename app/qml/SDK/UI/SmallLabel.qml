import QtQuick 2.9
import QtQuick.Controls 2.2 as Controls
import AppStyles 1.0

Controls.Label {
    id: label

    property string telemetrySuffix: "SmallLabel"
    property color blueRegular: "#0078D6"
    property color bluePressed: "#0063A7"
    property color blueHovered: "#6EC4E7"
    property color blueDisabled: "#80d0ee"

    font.family: Typography.family
    font.weight: Font.Normal
    font.pixelSize: Typography.smallFontSize
    color: Qt.rgba(0, 0, 0, 0.87)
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
        passedButtons: Qt.LeftButton | Qt.RightButton
    }
}
