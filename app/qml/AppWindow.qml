import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQuick.Window 2.2
import SDK.Core 1.0
import SDK.UI 1.0 as UI
import AppStyles 1.0
import QuenlowPrivate 1.0

// The frame shared by the start and the restart window: navigation bar, licence popup, page indicator,
// page loader and footer (its texts translate in the start window's context). The two windows add their
// own page flow.
ApplicationWindow {
    id: mainApplicationWindow

    property alias pageText: titleLabel.text
    property alias pageIndicator: stepIndicator
    property alias footerSeparate: footerLine.visible
    property alias viewLoader: viewLoader
    property alias licenseButtonMargin: licenseButton.anchors.leftMargin
    readonly property bool interactiveView: CommandLineParser.hasTestFlag
    // Runs when the close button of a frameless window is used, before the window closes.
    property var beforeClose: function () {}

    function setupFooter(component, separate) {
        footerLoader.sourceComponent = component === undefined ? null : component
        if (typeof separate === "boolean")
            footerSeparate = separate
    }

    function loadView(url, props) {
        viewLoader.setSource(url, props === undefined ? {} : props)
    }

    function showInvalidQMLView(props) {
        loadView("qrc:///qml/InvalidQMLView.qml", props)
    }

    function showInvalidJSONView(props) {
        loadView("qrc:///qml/InvalidJSONView.qml", props)
    }

    function validateJSON() {
        if (BundledUpdateJsonParser.valid)
            return true
        showInvalidJSONView({ "text": "Cannot parse %1 file: %2".arg(ExternalResourceLoader.updateJsonUrl)
                                                                   .arg(BundledUpdateJsonParser.error) })
        return false
    }

    function showInvalidResourceView() {
        loadView("qrc:///qml/InvalidResourceView.qml")
    }

    function logNextView() {
        console.log("Load next view:", viewLoader.source)
    }

    title: "Quenlow"
    visible: true
    width: View.applicationWindowDefaultWidth
    height: View.applicationWindowDefaultHeight
    minimumWidth: View.applicationWindowMinimumWidth
    minimumHeight: View.applicationWindowMinimumHeight
    maximumWidth: View.applicationWindowDefaultWidth
    maximumHeight: View.applicationWindowDefaultHeight
    color: "#FFFFFF"

    onClosing: {
        // The error pages end the program; every other page answers the close itself.
        close.accepted = String(viewLoader.source).indexOf("qrc:///qml/Invalid") === 0
        if (close.accepted)
            Qt.quit()
    }

    Connections {
        target: BundledUpdateJsonParser
        function onStatusChanged() { mainApplicationWindow.validateJSON() }
    }

    header: Rectangle {
        objectName: "navigationBar"
        color: "#F6F6FA"
        height: Math.max(View.navBarHeight, titleLabel.contentHeight)

        MouseArea {
            property point pressPoint
            anchors.fill: parent
            propagateComposedEvents: true
            onPressed: pressPoint = Qt.point(mouse.x, mouse.y)
            onPositionChanged: {
                mainApplicationWindow.x += mouse.x - pressPoint.x
                mainApplicationWindow.y += mouse.y - pressPoint.y
            }
            onClicked: mouse.accepted = false
        }

        UI.PrimaryActionLinkButton {
            id: licenseButton
            objectName: "ShowLicenseDetails"
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: qsTranslate("main", "License Details")
            onClicked: licensePopup.open()
        }

        Text {
            id: titleLabel
            anchors.centerIn: parent
            width: parent.width / 2
            font.family: Typography.family
            font.weight: Font.Medium
            font.pixelSize: 16
            color: "#444444"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            fontSizeMode: Text.Fit
            //: Default application title
            text: qsTranslate("main", "Firmware Update")
        }

        Row {
            visible: Platform.os !== "osx"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            Button {
                objectName: "MinimizeWindow"
                width: 40
                height: 40
                flat: true
                icon.source: "qrc:///resources/icons/MinimizeWindow.png"
                onClicked: mainApplicationWindow.showMinimized()
            }
            Button {
                objectName: "CloseWindow"
                width: 40
                height: 40
                flat: true
                icon.source: "qrc:///resources/icons/CloseWindow.png"
                onClicked: {
                    mainApplicationWindow.beforeClose()
                    mainApplicationWindow.close()
                }
            }
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: "#B0AFB4"
        }
    }

    UI.Popup {
        id: licensePopup
        objectName: "LicenseDetails"
        margins: 100

        Column {
            spacing: 15
            width: licensePopup.availableWidth

            UI.PopupHeadLabel {
                width: parent.width
                text: qsTranslate("main", "License Details")
            }
            UI.PopupLabel {
                width: parent.width
                text: qsTranslate("main", "Quenlow is built with Qt framework under LGPL v.3 license.")
            }
            UI.PopupLabel {
                width: parent.width
                text: "Qt is a registered trademark of The Qt Company Ltd. and its subsidiaries."
            }
            Rectangle {
                x: -10
                width: parent.width + 20
                height: 1
                color: "#DADADA"
            }
            ScrollView {
                width: Math.max(330, parent.width)
                height: 225
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                TextArea {
                    objectName: "LicenseTextArea"
                    readOnly: true
                    wrapMode: TextEdit.Wrap
                    font.family: Typography.family
                    font.weight: Font.Normal
                    font.pixelSize: Typography.smallFontSize
                    text: LanguageListModel.qtLicense
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onPressed: {
                            var point = mapToGlobal(mouse.x, mouse.y)
                            TelemetryClickHandler.addEvent(point.x, point.y, "LicenseTextArea", mouse.button)
                            mouse.accepted = false
                        }
                    }
                }
            }
            Rectangle {
                x: -10
                width: parent.width + 20
                height: 1
                color: "#DADADA"
            }
            Row {
                width: parent.width
                UI.SecondaryActionLinkButton {
                    id: noticesButton
                    objectName: licensePopup.objectName + "SoftwareLegalNotices"
                    text: qsTranslate("main", "Software Legal Notices")
                    onClicked: ExternalResourceLoader.showFile("3rdpartylicenses/Software_Legal_Notices.pdf")
                }
                Item {
                    width: parent.width - noticesButton.width - closeButton.width
                    height: 1
                }
                UI.PrimaryActionLinkButton {
                    id: closeButton
                    objectName: licensePopup.objectName + "Close"
                    text: qsTranslate("main", "Close")
                    onClicked: licensePopup.close()
                }
            }
        }
    }

    StepIndicator {
        id: stepIndicator
        objectName: "pageIndicator"
        anchors.top: parent.top
        anchors.topMargin: 16
        anchors.left: parent.left
        anchors.leftMargin: 80
        anchors.right: parent.right
        anchors.rightMargin: 80
    }

    Loader {
        id: viewLoader
        objectName: "viewLoader"
        readonly property bool useAll: item !== null && item.useAllAvailableSpace === true
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.topMargin: useAll || !stepIndicator.visible ? 0 : 50
        anchors.leftMargin: useAll ? 0 : stepIndicator.anchors.leftMargin
        anchors.rightMargin: useAll ? 0 : stepIndicator.anchors.rightMargin
        onStatusChanged: {
            if (status !== Loader.Error)
                return
            var component = Qt.createComponent(source)
            //: Placeholder is source file
            var text = component && component.status === Component.Error
                    ? component.errorString()
                    : qsTranslate("main", "Cannot parse %1 file. Please, check the contents of the file.").arg(source)
            mainApplicationWindow.showInvalidQMLView({ "text": text })
        }
    }

    footer: Item {
        objectName: "footer"
        height: footerLoader.sourceComponent ? View.footerHeight : 0
        visible: footerLoader.sourceComponent !== null

        Rectangle {
            id: footerLine
            width: parent.width
            height: 1
            color: Qt.rgba(0, 0, 0, 0.2)
        }
        Loader {
            id: footerLoader
            objectName: "footerLoader"
            anchors.fill: parent
            anchors.margins: 40
        }
    }

    Text {
        objectName: "versionLabel"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 5
        font.family: Typography.family
        font.weight: Font.Medium
        font.pixelSize: 10
        text: "v: %1".arg(App.version)
    }
}
