pragma Singleton
import QtQuick 2.9

QtObject {
    id: typography

    readonly property string family: regular.name
    readonly property int extraLargeFontSize: 32
    readonly property int headFontSize: 24
    readonly property int largeFontSize: 20
    readonly property int regularFontSize: 16
    readonly property int smallFontSize: 14
    readonly property int smallerThanSmallFontSize: 12

    function announce(loader) {
        if (loader.status === FontLoader.Ready)
            console.debug("Loaded next font:", loader.name, loader.source)
    }

    // A resource font may be ready before the status handler is connected, so completion checks too.
    property FontLoader bold: FontLoader {
        source: "qrc:///resources/fonts/SF-Pro-Text-Bold.otf"
        onStatusChanged: typography.announce(this)
        Component.onCompleted: typography.announce(this)
    }
    property FontLoader heavy: FontLoader {
        source: "qrc:///resources/fonts/SF-Pro-Text-Heavy.otf"
        onStatusChanged: typography.announce(this)
        Component.onCompleted: typography.announce(this)
    }
    property FontLoader light: FontLoader {
        source: "qrc:///resources/fonts/SF-Pro-Text-Light.otf"
        onStatusChanged: typography.announce(this)
        Component.onCompleted: typography.announce(this)
    }
    property FontLoader medium: FontLoader {
        source: "qrc:///resources/fonts/SF-Pro-Text-Medium.otf"
        onStatusChanged: typography.announce(this)
        Component.onCompleted: typography.announce(this)
    }
    property FontLoader regular: FontLoader {
        source: "qrc:///resources/fonts/SF-Pro-Text-Regular.otf"
        onStatusChanged: typography.announce(this)
        Component.onCompleted: typography.announce(this)
    }
    property FontLoader semibold: FontLoader {
        source: "qrc:///resources/fonts/SF-Pro-Text-Semibold.otf"
        onStatusChanged: typography.announce(this)
        Component.onCompleted: typography.announce(this)
    }
}
