import QtQuick 2.9
import SDK.Core 1.0
import QuenlowPrivate 1.0

AppWindow {
    id: mainApplicationWindow

    function showNextView() {
        if (!ExternalResourceLoader.valid) {
            showInvalidResourceView()
            return
        }
        if (!validateJSON())
            return
        loadView("qrc:///qml/ManualRestartDravikView.qml")
        logNextView()
    }

    flags: Platform.os === "osx"
           ? Qt.Dialog | Qt.CustomizeWindowHint | Qt.WindowMinimizeButtonHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
           : Qt.FramelessWindowHint | Qt.Dialog
    licenseButtonMargin: 40

    Component.onCompleted: showNextView()
}
