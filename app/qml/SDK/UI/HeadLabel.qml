import QtQuick 2.9
import AppStyles 1.0

Text {
    id: label

    property string telemetrySuffix: "HeadLabel"

    font.family: Typography.family
    font.weight: Font.Medium
    font.pixelSize: Typography.headFontSize
    color: Qt.rgba(0, 0, 0, 0.87)
    horizontalAlignment: Text.AlignHCenter
    lineHeightMode: Text.FixedHeight
    lineHeight: 29
    wrapMode: Text.WordWrap
    fontSizeMode: Text.Fit

    PressReporter {
        passedButtons: Qt.LeftButton | Qt.RightButton
    }
}
