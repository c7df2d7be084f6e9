// The small panel with which a user signs in with an email address and a password, or creates
// an account. Sign-in's outcome shows only through the client's session (the popover swaps the
// panel for the signed-in view); failures appear in the red message line under the title.
// Creating an account asks the service to email a code; the panel then shows a code field and
// "Verify" so the account can be completed here, after which the new session signs the user in.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

FocusScope {
    id: panel

    enum Field { Email, Password }

    // the shared authentication client: signInWithPassword, signUpWithEmailCode, verifyEmailCode
    property QtObject authClient
    // false when this build cannot sign anyone in (no valid publishable key): every field and
    // button is off, and the view around the panel says why
    property bool signInAvailable: true

    property alias email: emailField.text
    property alias password: passwordField.text
    property string errorMessage: ""
    property bool isLoading: false
    property bool showSignUp: false
    // the sign-up waiting for its emailed code; empty when none
    property string pendingSignUpId: ""
    property alias verificationCode: codeField.text

    readonly property bool awaitingCode: showSignUp && pendingSignUpId.length > 0
    readonly property bool canSubmit: signInAvailable && email.length > 0 && password.length > 0 && !isLoading
    readonly property bool canVerify: signInAvailable && verificationCode.length > 0 && !isLoading
    readonly property int focusedField: emailField.activeFocus ? CompactSignInView.Field.Email
                                      : passwordField.activeFocus ? CompactSignInView.Field.Password
                                      : -1

    implicitWidth: stack.implicitWidth + 48
    implicitHeight: stack.implicitHeight + 32
    Layout.fillWidth: true

    // The button's action and Return in the password field.
    function submit() {
        if (!canSubmit || awaitingCode)
            return
        if (showSignUp)
            signUp()
        else
            signIn()
    }

    function signIn() {
        isLoading = true
        errorMessage = ""
        const request = authClient.signInWithPassword(email, password)
        request.then(function (result) {
            if (!result.ok)
                errorMessage = "Sign in failed: " + result.error
            isLoading = false
        })
    }

    function signUp() {
        isLoading = true
        errorMessage = ""
        const request = authClient.signUpWithEmailCode(email, password)
        request.then(function (result) {
            if (result.ok) {
                errorMessage = "Check your email for verification code"
                pendingSignUpId = result.signUpId
                codeField.forceActiveFocus()
            } else {
                errorMessage = "Sign up failed: " + result.error
            }
            isLoading = false
        })
    }

    function verify() {
        if (!canVerify || !awaitingCode)
            return
        isLoading = true
        const request = authClient.verifyEmailCode(pendingSignUpId, verificationCode)
        request.then(function (result) {
            if (!result.ok)
                errorMessage = "Verification failed: " + result.error
            else if (result.status !== "complete")
                errorMessage = "Verification failed: the account is not complete (" + result.status + ")"
            isLoading = false
        })
    }

    GlassPlate {
        anchors.fill: parent
        radius: 16
        fill: Theme.thinMaterial
        shadowColor: Theme.opacity(Theme.black, 0.1)
        shadowRadius: 6
        shadowY: 3
    }

    ColumnLayout {
        id: stack
        objectName: "stack"
        x: 24
        y: 16
        width: panel.width - 48
        spacing: 8

        Text {
            textFormat: Text.PlainText
            objectName: "title"
            text: panel.showSignUp ? "Create Account" : "Sign In"
            font.pointSize: Theme.subheadline
            font.weight: Font.DemiBold
            color: Theme.primary
            Layout.alignment: Qt.AlignHCenter
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Text {
            textFormat: Text.PlainText
            objectName: "message"
            visible: panel.errorMessage.length > 0
            text: panel.errorMessage
            color: Theme.red
            font.pointSize: Theme.caption2
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            leftPadding: 8
            rightPadding: 8
            Layout.fillWidth: true
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        ColumnLayout {
            objectName: "fields"
            visible: !panel.awaitingCode
            enabled: panel.signInAvailable
            opacity: enabled ? 1.0 : 0.5
            spacing: 10
            Layout.fillWidth: true

            EnhancedGlassTextFieldStyle {
                id: emailField
                objectName: "email"
                placeholderText: "Email"
                focus: true
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                KeyNavigation.tab: passwordField
                onAccepted: passwordField.forceActiveFocus()
            }
            EnhancedGlassTextFieldStyle {
                id: passwordField
                objectName: "password"
                placeholderText: "Password"
                echoMode: TextInput.Password
                passwordCharacter: "\u2022"
                onAccepted: panel.submit()
            }
        }

        PrimaryGlassButtonStyle {
            objectName: "submitButton"
            visible: !panel.awaitingCode
            text: panel.showSignUp ? "Create Account" : "Sign In"
            enabled: panel.canSubmit
            onClicked: panel.submit()
        }

        EnhancedGlassTextFieldStyle {
            id: codeField
            objectName: "verificationCode"
            visible: panel.awaitingCode
            enabled: panel.signInAvailable
            placeholderText: "Verification code"
            inputMethodHints: Qt.ImhDigitsOnly
            onAccepted: panel.verify()
        }

        PrimaryGlassButtonStyle {
            objectName: "verifyButton"
            visible: panel.awaitingCode
            text: "Verify"
            enabled: panel.canVerify
            onClicked: panel.verify()
        }

        T.Button {
            id: modeSwitch
            objectName: "modeSwitch"
            text: panel.showSignUp ? "Have an account? Sign in" : "Need an account? Sign up"
            enabled: panel.signInAvailable
            focusPolicy: Qt.StrongFocus
            hoverEnabled: true
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: implicitContentWidth
            implicitHeight: implicitContentHeight
            Accessible.name: text
            contentItem: Text {
                textFormat: Text.PlainText
                text: modeSwitch.text
                font.pointSize: Theme.caption2
                font.underline: modeSwitch.hovered
                color: modeSwitch.enabled ? Theme.blue : Theme.gray
                opacity: modeSwitch.down ? 0.6 : 1.0
            }
            onClicked: {
                panel.showSignUp = !panel.showSignUp
                // leaving sign-up abandons a sign-up still waiting for its code
                if (!panel.showSignUp)
                    panel.pendingSignUpId = ""
            }
            FocusRing { cornerRadius: 4 }
        }

        ProgressSpinner {
            objectName: "progress"
            visible: panel.isLoading
            running: panel.isLoading
            scale: 0.7
            Layout.topMargin: 2
            Layout.alignment: Qt.AlignHCenter
        }
    }

    GlassOutline {
        radius: 16
        strokeColor: Theme.opacity(Theme.white, 0.2)
        strokeWidth: 1
    }
}
