import QtQuick 2.9
import SDK.Core 1.0

PackageErrorView {
    pageName: "InvalidResourceFile"
    pageTitle: qsTr("Invalid resource file")
    text: ExternalResourceLoader.error
    closeText: qsTr("Close")
}
