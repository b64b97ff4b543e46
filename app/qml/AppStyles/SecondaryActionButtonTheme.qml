pragma Singleton
import QtQuick 2.9

QtObject {
    readonly property color buttonTextColor: "#0078D6"
    readonly property color buttonTextHoverColor: "#1A99FD"
    readonly property color buttonTextPressColor: "#00589C"
    readonly property color buttonBackgroundColor: "#FFFFFF"
    readonly property color linkButtonTextColor: Qt.rgba(0, 0, 0, 0.54)
    readonly property color linkButtonHoverColor: "#1A99FD"
    readonly property color linkButtonPressColor: "#00589C"
}
