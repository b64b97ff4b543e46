import QtQuick 2.9
import AppStyles 1.0

LinkLabel {
    property string text
    property string telemetrySuffix: "Label"

    shownText: styled(text)
    font.pixelSize: Typography.regularFontSize
    color: Qt.rgba(0, 0, 0, 0.54)
    textFormat: Text.RichText
    linkOffset: leftPadding
}
