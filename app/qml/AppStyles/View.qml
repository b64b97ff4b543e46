pragma Singleton
import QtQuick 2.9

QtObject {
    readonly property size generalSize: Qt.size(940, 680)
    // The usable height of a 640-pixel screen less the menu bar and the title bar.
    readonly property size macSize: Qt.size(940, 640 - 64 - 20)
    readonly property int applicationWindowDefaultWidth: generalSize.width
    readonly property int applicationWindowMinimumWidth: generalSize.width
    readonly property int applicationWindowDefaultHeight: generalSize.height
    readonly property int applicationWindowMinimumHeight: generalSize.height
    readonly property int navBarHeight: 54
    readonly property int footerHeight: 120
    readonly property int popupMargins: 200
}
