pragma Singleton
import QtQuick 2.9

QtObject {
    readonly property color buttonTextColor: "#FFFFFF"
    readonly property color buttonBackgroundColor: "#0078D6"
    readonly property color buttonHoverColor: "#1A99FD"
    readonly property color buttonFocusColor: "#1A99FD"
    readonly property color buttonPressColor: "#00589C"
    readonly property color linkButtonTextColor: "#0078D6"
    readonly property color linkButtonHoverColor: "#1A99FD"
    readonly property color linkButtonPressColor: "#00589C"
}
