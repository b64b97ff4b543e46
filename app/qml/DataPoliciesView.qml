import QtQuick 2.9
import QtQuick.Layouts 1.3
import SDK.Core 1.0
import SDK.UI 1.0 as UI

BuiltInView {
    id: view

    readonly property bool useAllAvailableSpace: true
    readonly property string brand: BundledUpdateJsonParser.brandName
    // The policy pages of each brand.
    readonly property var policyUrls: ({
        "Talvo": {
            "termsAndConditionsCheckUrl": "https://www.talvo.com/legal/terms-and-conditions",
            "eulaCheckUrl": "https://www.talvo.com/legal/end-user-license-agreement",
            "privacyStatementCheckUrl": "https://www.talvo.com/legal/privacy-statement"
        },
        "Mirrane": {
            "termsAndConditionsCheckUrl": "https://www.mirrane.com/legal/terms-and-conditions",
            "eulaCheckUrl": "https://www.mirrane.com/legal/end-user-license-agreement",
            "privacyStatementCheckUrl": "https://www.mirrane.com/legal/privacy-statement"
        }
    })

    function policyText(box, acceptText, key, linkText) {
        var urls = policyUrls[brand]
        var link = "<a href='%1'>%2</a>".arg(urls ? urls[key] : "").arg(linkText)
        return "<html><style>a {text-decoration: none; color: '%1'}</style><body>".arg(box.linkColor)
                + acceptText.arg(link) + "</body></html>"
    }

    quitsOnClose: true

    UI.Page {
        id: page
        objectName: "DataPolicies"
        title: qsTr("%1 application and data policies").arg(view.brand)
        pageFooterSeparate: true
        pageFooterComponent: Component {
            RowLayout {
                Item { Layout.fillWidth: true }
                UI.PrimaryActionButton {
                    objectName: "ContinueLicenseDetails"
                    text: qsTr("Continue")
                    enabled: termsBox.checked && eulaBox.checked && privacyBox.checked
                    onClicked: mainApplicationWindow.showNextView()
                }
            }
        }

        LanguageSortingProxyModel {
            id: languages
            // Taking the source announces its index once, which is no choice of the user.
            property bool settled: false
            sourceModel: LanguageListModel
            // The window rebuilds the page in the chosen language; the boxes start unchecked again.
            onCurrentIndexChanged: {
                if (settled)
                    mainApplicationWindow.showDataPoliciesResources()
            }
            Component.onCompleted: settled = true
        }

        UI.ComboBox {
            id: languageSelector
            objectName: page.objectName + "TranslationSelector"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 25
            z: 1
            model: languages
            textRole: "languageName"
            currentIndex: languages.currentIndex
            popup.height: 250
            onActivated: {
                languages.currentIndex = index
                currentIndex = Qt.binding(function () { return languages.currentIndex })
            }
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.leftMargin: 80
            anchors.rightMargin: 80
            Item { Layout.fillHeight: true }
            UI.HeadLabel {
                Layout.fillWidth: true
                text: page.title
            }
            UI.Label {
                Layout.fillWidth: true
                text: qsTr("Please read %1’s policies regarding app use and privacy. Policies must be accepted to continue.").arg(view.brand)
            }
            Item { Layout.preferredHeight: 16 }
            // Each box's sentence is a message of its own, so that a language can fit its wording to the
            // policy's name.
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 16
                UI.CheckBox {
                    id: termsBox
                    objectName: "TermsAndConditions"
                    text: view.policyText(termsBox, qsTr("I accept the %1", "Placeholder is \"Terms and Conditions\" link"),
                                          "termsAndConditionsCheckUrl", qsTr("Terms and Conditions"))
                }
                UI.CheckBox {
                    id: eulaBox
                    objectName: "EULA"
                    text: view.policyText(eulaBox, qsTr("I accept the %1", "Placeholder is \"End User License Agreement\" link"),
                                          "eulaCheckUrl", qsTr("End User License Agreement"))
                }
                UI.CheckBox {
                    id: privacyBox
                    objectName: "PrivacyStatement"
                    text: view.policyText(privacyBox, qsTr("I accept the %1", "Placeholder is \"Privacy Statement\" link"),
                                          "privacyStatementCheckUrl", qsTr("Privacy Statement"))
                }
            }
            Item { Layout.fillHeight: true }
        }
    }
}
