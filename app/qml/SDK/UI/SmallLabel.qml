import QtQuick 2.9
import AppStyles 1.0

LinkLabel {
    property string text
    property string telemetrySuffix: "SmallLabel"

    shownText: styled(text)
    font.pixelSize: Typography.smallFontSize
    color: Qt.rgba(0, 0, 0, 0.87)
    passedClickButtons: Qt.LeftButton | Qt.RightButton
}
