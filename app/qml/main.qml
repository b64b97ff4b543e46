import QtQuick 2.9
import QtQuick.Window 2.2
import SDK.Core 1.0
import AppStyles 1.0
import QuenlowPrivate 1.0

AppWindow {
    id: mainApplicationWindow

    property bool dataPoliciesShown: false

    readonly property string dataPoliciesUrl: "qrc:///qml/DataPoliciesView.qml"
    readonly property string driverLoadingUrl: "qrc:///qml/ASMediaDriverLoader/ASMediaDriverLoadingView.qml"
    readonly property string invalidDriverUrl: "qrc:///qml/InvalidDriverView.qml"

    function showInvalidDriverView(props) {
        loadView(invalidDriverUrl, props)
    }

    function showDataPoliciesResources() {
        // Emptied first so that the page is built anew, in the language just chosen.
        if (String(viewLoader.source) === dataPoliciesUrl) {
            viewLoader.source = ""
            setupFooter(undefined)
        }
        loadView(dataPoliciesUrl)
    }

    function showExternalResources() {
        viewLoader.source = ExternalResourceLoader.viewUrl
        logNextView()
    }

    function validateDriver() {
        if (SystemDriverManager.isAlreadyInitialized())
            return true
        var drivers = SystemDriverManager.requiredDrivers
        for (var i = 0; i < drivers.length; ++i) {
            if (!drivers[i])
                continue
            if (drivers[i] == IDriverLoader.ASMediaUSBtoSATABridgeDriver) {
                // An error already shown is not replaced by a new installation.
                var current = String(viewLoader.source)
                if (current === invalidDriverUrl)
                    return false
                if (current !== driverLoadingUrl)
                    loadView(driverLoadingUrl)
                return false
            }
            showInvalidDriverView()
            return false
        }
        return false
    }

    function showNextView() {
        if (!ExternalResourceLoader.valid) {
            showInvalidResourceView()
            return
        }
        if (!validateJSON())
            return
        if (DravikDetector.isRunning) {
            loadView("qrc:///qml/DravikDetectorView.qml")
            setupFooter(viewLoader.item.pageFooterComponent, viewLoader.item.pageFooterSeparate)
            logNextView()
            return
        }
        console.log("DravikDetector.isRunning == false")
        if (!CommandLineParser.hasLaunchedFromOstrelFlag && !dataPoliciesShown) {
            dataPoliciesShown = true
            showDataPoliciesResources()
            return
        }
        if (SystemDriverManager.isInitializationAllowed() && !validateDriver())
            return
        showExternalResources()
    }

    flags: Platform.os === "osx"
           ? Qt.Window | Qt.CustomizeWindowHint | Qt.WindowMinimizeButtonHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
           : Qt.FramelessWindowHint | Qt.Dialog
    beforeClose: function () {
        x = Screen.width / 2 - View.applicationWindowDefaultWidth / 2
        y = Screen.height / 2 - View.applicationWindowDefaultHeight / 2
    }

    Connections {
        target: SystemDriverManager
        function onStatusChanged() { mainApplicationWindow.validateDriver() }
    }

    Component.onCompleted: showNextView()
}
