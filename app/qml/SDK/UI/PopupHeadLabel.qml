import QtQuick 2.9
import AppStyles 1.0

Text {
    property string telemetrySuffix: "PopupHeadLabel"

    font.family: Typography.family
    font.weight: Font.Medium
    font.pixelSize: Typography.regularFontSize
    color: Qt.rgba(0, 0, 0, 0.87)
    horizontalAlignment: Text.AlignLeft
    lineHeightMode: Text.FixedHeight
    lineHeight: 20
    wrapMode: Text.WordWrap
    fontSizeMode: Text.Fit

    ClickReporter {
        onClicked: report(mouse)
    }
}
