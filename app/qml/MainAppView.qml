// The main and settings windows' root view, kept minimal until the full user interface replaces
// it. The window takes its minimum size from minimumWidth and minimumHeight.
// Context: `clerk` (the shared authentication client), `shell` (the application delegate).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vireot.Engine

Rectangle {
    id: root
    property int minimumWidth: 600
    property int minimumHeight: 810
    color: palette.window

    KeyboardMonitor { id: monitor }
    EventLogger { id: logger }
    Component.onCompleted: monitor.logger = logger

    Label {
        visible: !clerk.isSignedIn
        anchors.centerIn: parent
        text: "Please sign in through the menu bar"
        opacity: 0.7
    }

    ColumnLayout {
        visible: clerk.isSignedIn
        anchors.fill: parent
        anchors.margins: 24
        spacing: 20

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                Label { text: "Vireot"; font.bold: true; font.pixelSize: 24 }
                Label { text: clerk.userDisplayText; opacity: 0.7 }
            }
            Button {
                text: "Sign Out"
                onClicked: clerk.signOutCurrentSession().then(function () { monitor.stopMonitoring() })
            }
        }
        Switch {
            text: monitor.isMonitoring ? "Vireot is on" : "Vireot is off"
            checked: monitor.isMonitoring
            onToggled: checked ? monitor.startMonitoring() : monitor.stopMonitoring()
        }
        Label { text: "Recent Events"; font.bold: true }
        ListView {
            Layout.fillWidth: true
            Layout.preferredHeight: 300
            clip: true
            model: logger
            delegate: Label { required property string message; text: message }
        }
        Button { text: "Clear Events"; onClicked: logger.clearEvents() }
        Item { Layout.fillHeight: true }
    }
}
