// The popover's root view, kept minimal until the full user interface replaces it: sign-in
// while nobody is signed in; otherwise the user, the monitoring switch and sign-out.
// Context: `clerk` (the shared authentication client), `shell` (the application delegate).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vireot.Engine

Rectangle {
    id: root
    width: 380
    height: 385
    color: palette.window

    KeyboardMonitor { id: monitor }
    EventLogger { id: logger }

    Loader {
        anchors.fill: parent
        anchors.margins: 16
        sourceComponent: clerk.isSignedIn ? signedInView : signedOutView
    }

    Component {
        id: signedOutView
        ColumnLayout {
            id: panel
            property bool signingUp: false
            property bool loading: false
            property string message: ""
            spacing: 8

            function submit() {
                if (email.text.length === 0 || password.text.length === 0 || loading)
                    return
                loading = true
                message = ""
                if (signingUp) {
                    clerk.signUpWithEmailCode(email.text, password.text).then(function (result) {
                        message = result.ok ? "Check your email for verification code"
                                            : "Sign up failed: " + result.error
                        loading = false
                    })
                } else {
                    clerk.signInWithPassword(email.text, password.text).then(function (result) {
                        if (!result.ok)
                            message = "Sign in failed: " + result.error
                        loading = false
                    })
                }
            }

            Label { text: "Vireot"; font.bold: true; font.pixelSize: 20; Layout.alignment: Qt.AlignHCenter }
            Label { text: "AI-powered keyboard assistant"; opacity: 0.7; Layout.alignment: Qt.AlignHCenter }
            Label {
                text: panel.signingUp ? "Create Account" : "Sign In"
                font.bold: true
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                visible: panel.message.length > 0
                text: panel.message
                color: "red"
                wrapMode: Text.Wrap
                maximumLineCount: 2
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            TextField {
                id: email
                objectName: "email"
                placeholderText: "Email"
                Layout.fillWidth: true
                onAccepted: password.forceActiveFocus()
            }
            TextField {
                id: password
                objectName: "password"
                placeholderText: "Password"
                echoMode: TextInput.Password
                Layout.fillWidth: true
                onAccepted: panel.submit()
            }
            Button {
                text: panel.signingUp ? "Create Account" : "Sign In"
                enabled: email.text.length > 0 && password.text.length > 0 && !panel.loading
                Layout.fillWidth: true
                onClicked: panel.submit()
            }
            Button {
                flat: true
                text: panel.signingUp ? "Have an account? Sign in" : "Need an account? Sign up"
                Layout.alignment: Qt.AlignHCenter
                onClicked: panel.signingUp = !panel.signingUp
            }
            BusyIndicator { running: panel.loading; visible: running; Layout.alignment: Qt.AlignHCenter }
            Item { Layout.fillHeight: true }
        }
    }

    Component {
        id: signedInView
        ColumnLayout {
            spacing: 8
            Component.onCompleted: {
                monitor.logger = logger
                logger.log("🔗 User authenticated", EventLogger.Success)
                logger.log("🔑 API key ready", EventLogger.Success)
            }

            RowLayout {
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.fillWidth: true
                    Label { text: "Vireot"; font.bold: true }
                    Label { text: clerk.userDisplayText; elide: Text.ElideRight; Layout.fillWidth: true }
                }
                Button { text: "Open Vireot"; onClicked: shell.openMainApp() }
            }
            Button { text: "Prompt Library"; flat: true; onClicked: shell.openWebsite() }
            Switch {
                objectName: "monitoringSwitch"
                text: monitor.isMonitoring ? "Vireot is on" : "Vireot is off"
                checked: monitor.isMonitoring
                onToggled: checked ? monitor.startMonitoring() : monitor.stopMonitoring()
            }
            Button {
                text: "Sign Out"
                onClicked: clerk.signOutCurrentSession().then(function () { monitor.stopMonitoring() })
            }
            Item { Layout.fillHeight: true }
        }
    }
}
