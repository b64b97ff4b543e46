pragma Singleton
import QtQml 2.2

// The one place the built-in windows and pages read the platform's name from, so that the macOS branches
// can also run off a Mac (the tests set it to "osx").
QtObject {
    property string os: Qt.platform.os
}
