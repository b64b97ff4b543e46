import QtQuick 2.9
import QtQuick.Controls 2.2 as Controls
import AppStyles 1.0

Controls.Label {
    property string telemetrySuffix: "PopupLabel"

    font.family: Typography.family
    font.weight: Font.Normal
    font.pixelSize: Typography.smallFontSize
    color: Qt.rgba(0, 0, 0, 0.54)
    horizontalAlignment: Text.AlignLeft
    lineHeightMode: Text.FixedHeight
    lineHeight: 20
    wrapMode: Text.WordWrap
    fontSizeMode: Text.Fit
    onLinkActivated: Qt.openUrlExternally(link)

    ClickReporter {
        onClicked: report(mouse)
    }
}
