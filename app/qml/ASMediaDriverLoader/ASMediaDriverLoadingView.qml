import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQuick.Layouts 1.3
import SDK.Core 1.0
import SDK.UI 1.0 as UI
import QuenlowPrivate 1.0
import ".."

SwipeView {
    id: view

    readonly property QtObject driver:
        SystemDriverManager.create(IDriverLoader.ASMediaUSBtoSATABridgeDriver)
    property bool initProbeInstantiated: false
    property bool initCompleted: false
    readonly property string brand: BundledUpdateJsonParser.brandName

    function setPageNumber(pageNumber) {
        if (typeof pageNumber !== "number" || isNaN(pageNumber))
            return
        currentIndex = pageNumber
    }

    function showCriticalError() {
        mainApplicationWindow.showInvalidDriverView()
    }

    function setupPage() {
        if (!driver) {
            showCriticalError()
            return
        }
        if (!initCompleted) {
            if (driver.connectedDeviceCount === 0) {
                if (initProbeInstantiated)
                    return
                initProbeInstantiated = true
                setPageNumber(3)
                driver.init()
                return
            }
            setPageNumber(driver.connectedDeviceCount === 1 ? 1 : 2)
            return
        }
        if (driver.connectedDeviceCount === 0)
            setPageNumber(5)
        else
            mainApplicationWindow.showNextView()
    }

    function handleInstallationEnd() {
        if (!initProbeInstantiated)
            return
        if (!driver) {
            showCriticalError()
            return
        }
        var code = driver.initErrorCode
        var newerSystem = driver.osVersion > "10.15"
        var mac = Platform.os === "osx"
        if (code === 0 && (!mac || !newerSystem)) {
            initCompleted = true
            setupPage()
            return
        }
        if (mac && (code === 27 || (code !== -404040 && newerSystem))) {
            if (!newerSystem)
                permissionRequiredTimer.start()
            setPageNumber(4)
            if (!newerSystem)
                launcher.start("/usr/bin/open", ["x-apple.systempreferences:com.apple.preference.security?General"])
            return
        }
        showCriticalError()
    }

    interactive: mainApplicationWindow.interactiveView
    focus: true

    onCurrentItemChanged: {
        if (currentItem)
            mainApplicationWindow.setupFooter(currentItem.pageFooterComponent, currentItem.pageFooterSeparate)
        else
            mainApplicationWindow.setupFooter(undefined)
    }

    Component.onCompleted: {
        mainApplicationWindow.pageIndicator.visible = false
        setupPage()
    }

    Connections {
        target: view.driver
        function onStatusChanged() { view.setupPage() }
        function onInitCompleted() { view.handleInstallationEnd() }
    }

    Connections {
        target: mainApplicationWindow
        function onClosing(close) {
            if (!view.driver || view.driver.initErrorCode !== 0) {
                close.accepted = true
                Qt.quit()
                return
            }
            close.accepted = false
            cancelPopup.open()
        }
    }

    Timer {
        id: permissionRequiredTimer
        objectName: "permissionRequiredTimer"
        interval: 5000
        repeat: false
        onTriggered: {
            if (!view.driver)
                view.showCriticalError()
            else
                view.driver.init()
        }
    }

    ScriptLauncher {
        id: launcher
    }

    Component {
        id: waitingFooter
        Item {
            UI.WaitingSpinner {
                anchors.centerIn: parent
                barCount: 3
            }
        }
    }

    Item {
        visible: SwipeView.isCurrentItem
    }

    DriverPage {
        objectName: "ASMediaDriverSingleDriveFound"
        title: qsTr("Driver Permission")
        image: "qrc:///resources/icons/DriverRequireDisconnectDrives.png"
        imageHeight: 248
        pageFooterComponent: disconnectFooter
        texts: [
            UI.Label {
                Layout.fillWidth: true
                text: qsTr("A driver for macOS must be installed while the drive is disconnected from the computer.")
            },
            UI.Label {
                Layout.fillWidth: true
                text: qsTr("Please safely eject the %1 volume and disconnect the drive.").arg(view.brand)
            }
        ]
    }

    DriverPage {
        objectName: "ASMediaDriverMultipleDriveFound"
        title: qsTr("Driver Permission")
        image: "qrc:///resources/icons/DriverRequireDisconnectDrives.png"
        imageHeight: 248
        pageFooterComponent: disconnectFooter
        texts: [
            UI.Label {
                Layout.fillWidth: true
                text: qsTr("A driver for macOS must be installed while the drive is disconnected from the computer.")
            },
            UI.Label {
                Layout.fillWidth: true
                text: qsTr("Please safely eject the %1 volume and then disconnect the drive and other devices. The update can affect other connected devices.").arg(view.brand)
            }
        ]
    }

    DriverPage {
        objectName: "ASMediaDriverInstallationProgress"
        title: qsTr("Preparing Driver")
        image: "qrc:///resources/icons/DriverPermissionRequired.png"
        imageHeight: 280
        pageFooterComponent: waitingFooter
        texts: [
            UI.Label {
                Layout.fillWidth: true
                text: qsTr("Preparing the driver for macOS.")
            }
        ]
    }

    DriverPage {
        objectName: "ASMediaDriverPermission"
        title: qsTr("Permission Required")
        image: "qrc:///resources/icons/DriverPermissionRequired.png"
        imageHeight: 280
        pageFooterComponent: waitingFooter
        texts: [
            UI.Label {
                Layout.fillWidth: true
                text: qsTr("Please follow the macOS prompts for permission. If reboot is required, please relaunch the Quenlow manually.")
            }
        ]
    }

    DriverPage {
        objectName: "ASMediaDriverReconnectCable"
        title: qsTr("Reconnect cable")
        image: "qrc:///resources/icons/GeneralHintDevice.png"
        imageHeight: 320
        pageFooterComponent: connectFooter
        texts: [
            UI.Label {
                Layout.fillWidth: true
                text: qsTr("The driver has been successfully installed. Reconnect the drive to the computer.")
            }
        ]
    }

    Component {
        id: disconnectFooter
        ColumnLayout {
            UI.SmallLabel {
                Layout.fillWidth: true
                text: qsTr("Waiting for drive to disconnect")
            }
            UI.WaitingSpinner {
                Layout.alignment: Qt.AlignHCenter
                barCount: 3
            }
        }
    }

    Component {
        id: connectFooter
        ColumnLayout {
            UI.SmallLabel {
                Layout.fillWidth: true
                text: qsTr("Waiting for drive to be connected")
            }
            UI.WaitingSpinner {
                Layout.alignment: Qt.AlignHCenter
                barCount: 3
            }
        }
    }

    UI.Popup {
        id: cancelPopup
        objectName: "CancelUpdatePopup"

        ColumnLayout {
            width: cancelPopup.availableWidth
            spacing: 15
            UI.PopupHeadLabel {
                Layout.fillWidth: true
                text: qsTr("Cancel Update")
            }
            UI.PopupLabel {
                Layout.fillWidth: true
                text: qsTr("Exit the update? The driver must be installed to update the firmware.")
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 5
                Item {
                    Layout.fillWidth: true
                }
                UI.SecondaryActionLinkButton {
                    objectName: cancelPopup.objectName + "Exit"
                    text: qsTr("Exit")
                    onClicked: Qt.quit()
                }
                UI.PrimaryActionLinkButton {
                    objectName: cancelPopup.objectName + "UpdateNow"
                    text: qsTr("Update Now")
                    onClicked: cancelPopup.close()
                }
            }
        }
    }
}
