import QtQuick 2.9

// Reports a press on a button, then hands the presses of `passedButtons` on to the button below.
ClickReporter {
    property int passedButtons: Qt.LeftButton

    onPressed: {
        report(mouse)
        mouse.accepted = !(mouse.button & passedButtons)
    }
}
