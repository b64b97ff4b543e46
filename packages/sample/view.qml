import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQuick.Layouts 1.3
import SDK.Core 1.0
import SDK.UI 1.0 as UI
import AppStyles 1.0

// The package's own update page: waits for the product's drive, compares the firmware of its bridge with
// the package's, runs the update through the update controller and follows the drive's reconnection,
// after which the bridge runs the new firmware.
SwipeView {
    id: view

    readonly property string productName: "Talvo K6013"
    readonly property string bridgeChip: "ASMedia USB to SATA bridge"

    // The controller owns the task and deletes it when it makes another one or goes back to finding.
    property QtObject task: null
    // From the request for the task until it has ended: the window is not closed meanwhile.
    property bool updating: false
    // [connected version, the package's version] of the bridge; empty while it is not connected.
    property var versions: []
    property int failedCode: 0
    // After a write, the drive has been seen gone: its next arrival runs the new firmware.
    property bool driveGone: false
    property bool closeRefused: false
    // While the controller goes back to finding: its passing signals decide nothing.
    property bool resetting: false

    readonly property int waitingPage: 0
    readonly property int checkPage: 1
    readonly property int updatingPage: 2
    readonly property int reconnectPage: 3
    readonly property int donePage: 4
    readonly property int failedPage: 5

    readonly property bool updateNeeded: versions.length === 2 && versions[0] !== versions[1]
    readonly property string connectedVersion: versions.length === 2 ? versions[0] : ""
    readonly property string packageVersion: versions.length === 2 ? versions[1] : ""

    function errorMeaning(code) {
        switch (code) {
        case UpdateErrorCodes.ChipReadOnlyMode: return qsTr("The bridge chip accepts no writes.")
        case UpdateErrorCodes.JsonInvalidOrEmpty: return qsTr("The update description of this package is invalid.")
        case UpdateErrorCodes.FirmwareInvalidOrEmpty: return qsTr("The firmware image of this package is invalid.")
        case UpdateErrorCodes.InvalidDrive: return qsTr("The drive could not be reached.")
        case UpdateErrorCodes.ChipSignatureInvalidOrEmpty: return qsTr("The bridge chip does not match the firmware.")
        case UpdateErrorCodes.WriteConfigurationFailed: return qsTr("Writing the bridge configuration failed.")
        case UpdateErrorCodes.WriteFirmwareFailed: return qsTr("Writing the firmware failed.")
        case UpdateErrorCodes.NXPButonNotPressed: return qsTr("The button on the device was not pressed.")
        case UpdateErrorCodes.FirmwareWriteCheckFailed: return qsTr("The written firmware did not pass its check.")
        default: return qsTr("The update failed for an unknown reason.")
        }
    }

    function installCurrentPage() {
        if (currentItem)
            mainApplicationWindow.setupFooter(currentItem.pageFooterComponent, currentItem.pageFooterSeparate)
        else
            mainApplicationWindow.setupFooter(undefined)
    }

    // Decides the page from the controller's state; the update and the failure decide for themselves.
    function evaluate() {
        if (updating || resetting || currentIndex === donePage || currentIndex === failedPage)
            return
        var ready = UpdateManagerController.targetDeviceReadyToUse
        if (currentIndex === reconnectPage) {
            if (!ready) {
                driveGone = true
                return
            }
            if (!driveGone)
                return
            versions = UpdateManagerController.chipFirmwareVersions(bridgeChip)
            if (!updateNeeded) {
                currentIndex = donePage
                return
            }
        }
        if (!ready) {
            UpdateManagerController.update(UpdateManagerEnums.Stage_TargetDeviceFinding)
            versions = []
            currentIndex = waitingPage
            return
        }
        UpdateManagerController.update(UpdateManagerEnums.Stage_TargetDeviceFirmwareValidation)
        versions = UpdateManagerController.chipFirmwareVersions(bridgeChip)
        currentIndex = checkPage
    }

    function startUpdate() {
        if (updating || !UpdateManagerController.update(UpdateManagerEnums.Stage_TargetDeviceFirmwareUpdating)) {
            evaluate()
            return
        }
        updating = true
        closeRefused = false
        currentIndex = updatingPage
        task = UpdateManagerController.update(bridgeChip)
        if (!task || !task.startImmediately())
            finishUpdate()
    }

    function finishUpdate() {
        updating = false
        if (!task || task.hasError) {
            failedCode = task ? task.errorCode : UpdateErrorCodes.UnknownError
            currentIndex = failedPage
            return
        }
        // The bridge starts a new firmware at its next power-up: the drive must be reconnected.
        driveGone = false
        currentIndex = reconnectPage
        // Going back to finding deletes the task: not from inside its own signal.
        Qt.callLater(evaluateAfterWrite)
    }

    function evaluateAfterWrite() {
        // The way back empties the device list for a moment: that is no disconnection.
        resetting = true
        UpdateManagerController.update(UpdateManagerEnums.Stage_TargetDeviceFinding)
        resetting = false
        driveGone = !UpdateManagerController.targetDeviceReadyToUse
        evaluate()
    }

    function tryAgain() {
        currentIndex = waitingPage
        UpdateManagerController.update(UpdateManagerEnums.Stage_TargetDeviceFinding)
        evaluate()
    }

    interactive: mainApplicationWindow.interactiveView
    focus: true
    onCurrentItemChanged: installCurrentPage()

    Component.onCompleted: {
        mainApplicationWindow.pageIndicator.visible = false
        installCurrentPage()
        UpdateManagerController.update(UpdateManagerEnums.Stage_TargetDeviceFinding)
        evaluate()
    }

    Connections {
        target: UpdateManagerController
        function onDeviceListChanged() { view.evaluate() }
    }

    Connections {
        target: view.task
        function onChanged() {
            if (view.updating && view.task.finished)
                view.finishUpdate()
        }
    }

    Connections {
        target: mainApplicationWindow
        function onClosing(close) {
            if (view.updating) {
                close.accepted = false
                view.closeRefused = true
                return
            }
            close.accepted = true
            Qt.quit()
        }
    }

    // One step of the update: title and texts, centred; shown only while it is the current one.
    component SamplePage: UI.Page {
        id: page
        property alias texts: labels.data
        visible: SwipeView.isCurrentItem
        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            Item { Layout.fillHeight: true }
            UI.HeadLabel {
                Layout.fillWidth: true
                text: page.title
            }
            Item { Layout.preferredHeight: 36 }
            ColumnLayout {
                id: labels
                Layout.fillWidth: true
                spacing: 24
            }
            Item { Layout.fillHeight: true }
        }
    }

    component WaitingFooter: ColumnLayout {
        property alias text: waitingLabel.text
        spacing: 14
        UI.SmallLabel {
            id: waitingLabel
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
        }
        UI.WaitingSpinner {
            Layout.alignment: Qt.AlignHCenter
            barCount: 3
        }
    }

    // The firmware the drive runs beside the firmware this package brings.
    component VersionTable: GridLayout {
        property string connected
        property string offered
        columns: 2
        columnSpacing: 24
        rowSpacing: 10
        UI.Label {
            Layout.alignment: Qt.AlignRight
            text: qsTr("Firmware on the drive")
        }
        UI.Label {
            objectName: "SampleConnectedVersion"
            Layout.alignment: Qt.AlignLeft
            color: "#444444"
            font.weight: Font.Medium
            text: parent.connected
        }
        UI.Label {
            Layout.alignment: Qt.AlignRight
            text: qsTr("Firmware in this update")
        }
        UI.Label {
            objectName: "SamplePackageVersion"
            Layout.alignment: Qt.AlignLeft
            color: "#444444"
            font.weight: Font.Medium
            text: parent.offered
        }
    }

    // --- The pages, in the order of the indexes above --------------------------------------------------

    SamplePage {
        objectName: "SampleWaitForDrive"
        title: qsTr("Connect your %1").arg(view.productName)
        pageFooterComponent: Component {
            WaitingFooter {
                text: qsTr("Waiting for the %1 to be connected").arg(view.productName)
            }
        }
        texts: [
            UI.Label {
                Layout.fillWidth: true
                text: qsTr("Connect the drive to this computer with its cable. Connect only one %1 at a time.").arg(view.productName)
            }
        ]
    }

    SamplePage {
        objectName: "SampleFirmwareCheck"
        title: view.updateNeeded ? qsTr("Update the firmware of your %1").arg(view.productName)
                                 : qsTr("Your %1 is up to date").arg(view.productName)
        pageFooterSeparate: true
        pageFooterComponent: Component {
            RowLayout {
                Item { Layout.fillWidth: true }
                UI.PrimaryActionButton {
                    objectName: view.updateNeeded ? "SampleUpdateFirmware" : "SampleUpToDateClose"
                    text: view.updateNeeded ? qsTr("Update Firmware") : qsTr("Close")
                    onClicked: view.updateNeeded ? view.startUpdate() : Qt.quit()
                }
            }
        }
        texts: [
            VersionTable {
                Layout.alignment: Qt.AlignHCenter
                connected: view.connectedVersion
                offered: view.packageVersion
            },
            UI.Label {
                Layout.fillWidth: true
                text: view.updateNeeded
                      ? qsTr("The update takes less than a minute. Keep the drive connected until it has ended.")
                      : qsTr("The drive already runs the firmware of this update.")
            }
        ]
    }

    SamplePage {
        objectName: "SampleUpdating"
        title: qsTr("Updating the firmware")
        pageFooterComponent: Component {
            WaitingFooter {
                text: qsTr("Do not disconnect the drive")
            }
        }
        texts: [
            UI.ProgressBar {
                objectName: "SampleUpdateProgress"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 480
                value: view.task ? view.task.progress : 0
            },
            UI.Label {
                Layout.fillWidth: true
                //: %1 is the firmware version, %2 the progress in percent, which reads 0 until the write has ended
                text: qsTr("Writing firmware %1 to the bridge: %2 %").arg(view.packageVersion)
                      .arg(Math.round(view.task ? view.task.progress : 0))
            },
            UI.Label {
                Layout.fillWidth: true
                visible: view.closeRefused
                color: "#C62828"
                text: qsTr("The update is running and cannot be stopped. The window can be closed once it has ended.")
            }
        ]
    }

    SamplePage {
        objectName: "SampleReconnectDrive"
        title: qsTr("Reconnect the drive")
        pageFooterComponent: Component {
            WaitingFooter {
                text: view.driveGone ? qsTr("Waiting for the drive to be connected")
                                     : qsTr("Waiting for the drive to disconnect")
            }
        }
        texts: [
            UI.Label {
                Layout.fillWidth: true
                text: qsTr("The firmware has been written. Disconnect the drive, then connect it again: the bridge starts the new firmware when it powers up.")
            }
        ]
    }

    SamplePage {
        objectName: "SampleUpdateDone"
        title: qsTr("Update complete")
        pageFooterSeparate: true
        pageFooterComponent: Component {
            RowLayout {
                Item { Layout.fillWidth: true }
                UI.PrimaryActionButton {
                    objectName: "SampleUpdateDoneClose"
                    text: qsTr("Done")
                    onClicked: Qt.quit()
                }
            }
        }
        texts: [
            VersionTable {
                Layout.alignment: Qt.AlignHCenter
                connected: view.connectedVersion
                offered: view.packageVersion
            },
            UI.Label {
                Layout.fillWidth: true
                text: qsTr("Your %1 now runs firmware %2.").arg(view.productName).arg(view.connectedVersion)
            }
        ]
    }

    SamplePage {
        objectName: "SampleUpdateFailed"
        title: qsTr("The update failed")
        pageFooterSeparate: true
        pageFooterComponent: Component {
            RowLayout {
                UI.SecondaryActionButton {
                    objectName: "SampleUpdateFailedClose"
                    text: qsTr("Close")
                    onClicked: Qt.quit()
                }
                Item { Layout.fillWidth: true }
                UI.PrimaryActionButton {
                    objectName: "SampleUpdateFailedTryAgain"
                    text: qsTr("Try Again")
                    onClicked: view.tryAgain()
                }
            }
        }
        texts: [
            UI.Label {
                objectName: "SampleErrorCode"
                Layout.fillWidth: true
                text: qsTr("Error code %1: %2").arg(view.failedCode).arg(view.errorMeaning(view.failedCode))
            },
            UI.Label {
                Layout.fillWidth: true
                text: qsTr("Make sure the drive is connected firmly, disconnect and reconnect it if it does not show up, then try again. If the update keeps failing, contact Talvo Customer Support.")
            }
        ]
    }
}
