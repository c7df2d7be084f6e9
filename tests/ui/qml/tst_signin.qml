// The sign-in panel against a stand-in client whose requests stay open until the test answers
// them: when the button is enabled, what Return does in each field, the message line, and the
// sign-up with its emailed code.
import QtQuick
import QtTest
import Vireot.UI

Item {
    id: top
    width: 380
    height: 420

    // Records each request; its then() callback runs when the test calls answer().
    component FakeClient: QtObject {
        property var requests: []
        function request(kind, args) {
            const entry = { kind: kind, args: args, callback: null }
            requests.push(entry)
            return { then: function (callback) { entry.callback = callback } }
        }
        function signInWithPassword(identifier, password) { return request("signIn", [identifier, password]) }
        function signUpWithEmailCode(address, password) { return request("signUp", [address, password]) }
        function verifyEmailCode(signUpId, code) { return request("verify", [signUpId, code]) }
        function answer(result) { requests[requests.length - 1].callback(result) }
    }

    Component { id: clientComponent; FakeClient {} }
    Component { id: panelComponent; CompactSignInView { width: 340 } }

    TestCase {
        name: "CompactSignInView"
        when: windowShown

        property QtObject client
        property Item panel

        function init() {
            client = createTemporaryObject(clientComponent, top)
            panel = createTemporaryObject(panelComponent, top, { authClient: client })
            panel.forceActiveFocus()
        }

        function child(name) {
            return findChild(panel, name)
        }
        function type(text) {
            for (const c of text)
                keyClick(c)
        }
        // where the item sits once the layout has settled
        function yOf(item) {
            waitForItemPolished(child("stack"))
            return item.mapToItem(panel, 0, 0).y
        }

        function test_startsInSignInModeWithTheEmailFieldFocused() {
            compare(child("title").text, "Sign In")
            compare(child("submitButton").text, "Sign In")
            compare(child("modeSwitch").text, "Need an account? Sign up")
            verify(!child("message").visible)
            verify(!child("progress").visible)
            verify(child("email").activeFocus)
            compare(panel.focusedField, CompactSignInView.Field.Email)
            compare(child("email").placeholderText, "Email")
            compare(child("password").placeholderText, "Password")
            compare(child("password").echoMode, TextInput.Password)
        }

        function test_buttonEnabled_data() {
            return [
                { tag: "both empty", email: "", password: "", enabled: false },
                { tag: "password empty", email: "ada@example.com", password: "", enabled: false },
                { tag: "email empty", email: "", password: "secret", enabled: false },
                { tag: "spaces count as filled", email: "   ", password: " ", enabled: true },
                { tag: "both filled", email: "ada@example.com", password: "secret", enabled: true },
            ]
        }
        function test_buttonEnabled(data) {
            panel.email = data.email
            panel.password = data.password
            compare(child("submitButton").enabled, data.enabled)
            // Return in the password field submits exactly when the button could be pressed
            child("password").forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(client.requests.length, data.enabled ? 1 : 0)
            if (data.enabled)
                compare(client.requests[0].args, [data.email, data.password]) // as typed
        }

        function test_returnInEmailMovesToPasswordAndSendsNothing() {
            keyClick("a")
            keyClick(Qt.Key_Return)
            verify(child("password").activeFocus)
            compare(panel.focusedField, CompactSignInView.Field.Password)
            compare(client.requests.length, 0)
            compare(panel.email, "a")
        }

        function test_keyboardSignIn() {
            type("ada@example.com")
            keyClick(Qt.Key_Return)
            type("correct horse")
            keyClick(Qt.Key_Return)
            compare(client.requests.length, 1)
            compare(client.requests[0].kind, "signIn")
            compare(client.requests[0].args, ["ada@example.com", "correct horse"])
        }

        function test_loadingDisablesTheButtonAndShowsProgress() {
            panel.email = "ada@example.com"
            panel.password = "secret"
            mouseClick(child("submitButton"))
            compare(client.requests.length, 1)
            verify(panel.isLoading)
            verify(!child("submitButton").enabled)
            verify(child("progress").visible)
            // the progress indicator sits below the mode switch
            verify(yOf(child("progress")) > yOf(child("modeSwitch")))
            // a second submission is refused while the first is in flight
            child("password").forceActiveFocus()
            keyClick(Qt.Key_Return)
            mouseClick(child("submitButton"))
            compare(client.requests.length, 1)
            client.answer({ ok: true, error: "" })
            verify(!panel.isLoading)
            verify(!child("message").visible)
        }

        function test_failedSignInShowsTheReasonUntilTheNextSubmission() {
            panel.email = "ada@example.com"
            panel.password = "wrong"
            mouseClick(child("submitButton"))
            client.answer({ ok: false, error: "Password is incorrect. Try again, or use another method." })
            const message = child("message")
            verify(message.visible)
            compare(message.text, "Sign in failed: Password is incorrect. Try again, or use another method.")
            verify(Qt.colorEqual(message.color, Theme.red))
            compare(message.maximumLineCount, 2)
            compare(message.horizontalAlignment, Text.AlignHCenter)
            verify(yOf(message) > yOf(child("title")) && yOf(message) < yOf(child("email")))
            compare(panel.email, "ada@example.com") // the fields keep their text
            compare(panel.password, "wrong")

            // switching modes leaves it on screen
            mouseClick(child("modeSwitch"))
            compare(child("title").text, "Create Account")
            compare(child("submitButton").text, "Create Account")
            compare(child("modeSwitch").text, "Have an account? Sign in")
            verify(message.visible)

            // the next submission clears it before its request starts
            mouseClick(child("submitButton"))
            compare(client.requests[1].kind, "signUp")
            verify(!message.visible)
        }

        function test_flippingModeDuringARequestFinishesItAsBegun() {
            panel.email = "ada@example.com"
            panel.password = "wrong"
            mouseClick(child("submitButton"))
            verify(child("modeSwitch").enabled)
            mouseClick(child("modeSwitch"))
            compare(child("title").text, "Create Account")
            client.answer({ ok: false, error: "Couldn't find your account." })
            compare(child("message").text, "Sign in failed: Couldn't find your account.")
            verify(panel.showSignUp)
        }

        function test_failedSignUp() {
            panel.showSignUp = true
            panel.email = "taken@example.com"
            panel.password = "long enough password"
            mouseClick(child("submitButton"))
            compare(client.requests[0].kind, "signUp")
            compare(client.requests[0].args, ["taken@example.com", "long enough password"])
            client.answer({ ok: false, error: "That email address is taken. Please try another." })
            compare(child("message").text, "Sign up failed: That email address is taken. Please try another.")
            verify(child("fields").visible)
            verify(!child("verificationCode").visible)
        }

        function test_signUpAsksForTheEmailedCode() {
            panel.showSignUp = true
            panel.email = "grace@example.com"
            panel.password = "long enough password"
            mouseClick(child("submitButton"))
            client.answer({ ok: true, error: "", signUpId: "sua_7", status: "missing_requirements" })
            const message = child("message")
            compare(message.text, "Check your email for verification code")
            verify(Qt.colorEqual(message.color, Theme.red))
            verify(panel.showSignUp)
            compare(panel.email, "grace@example.com")
            compare(panel.password, "long enough password")

            // the code field and "Verify" take the place of the account fields, below the notice
            const code = child("verificationCode")
            const verifyButton = child("verifyButton")
            verify(code.visible && verifyButton.visible)
            verify(!child("fields").visible && !child("submitButton").visible)
            verify(code.activeFocus)
            compare(verifyButton.text, "Verify")
            verify(!verifyButton.enabled)
            verify(yOf(code) > yOf(message))

            // a wrong code
            type("111111")
            verify(verifyButton.enabled)
            keyClick(Qt.Key_Return)
            compare(client.requests[1].kind, "verify")
            compare(client.requests[1].args, ["sua_7", "111111"])
            verify(!verifyButton.enabled)
            client.answer({ ok: false, error: "Incorrect code" })
            compare(message.text, "Verification failed: Incorrect code")
            verify(code.visible)

            // the right one: the session appears through the client, the panel has nothing to add
            code.text = "424242"
            mouseClick(verifyButton)
            compare(client.requests[2].args, ["sua_7", "424242"])
            client.answer({ ok: true, error: "", signUpId: "sua_7", status: "complete" })
            compare(message.text, "Verification failed: Incorrect code")
            verify(!panel.isLoading)
        }

        function test_verificationThatLeavesTheAccountIncomplete() {
            panel.showSignUp = true
            panel.email = "grace@example.com"
            panel.password = "long enough password"
            mouseClick(child("submitButton"))
            client.answer({ ok: true, error: "", signUpId: "sua_8", status: "missing_requirements" })
            panel.verificationCode = "424242"
            mouseClick(child("verifyButton"))
            client.answer({ ok: true, error: "", signUpId: "sua_8", status: "missing_requirements" })
            verify(child("message").text.startsWith("Verification failed: "))
        }

        function test_signingInInsteadLeavesTheCodeStep() {
            panel.showSignUp = true
            panel.email = "grace@example.com"
            panel.password = "long enough password"
            mouseClick(child("submitButton"))
            client.answer({ ok: true, error: "", signUpId: "sua_9", status: "missing_requirements" })
            mouseClick(child("modeSwitch"))
            verify(!panel.showSignUp)
            verify(child("fields").visible && child("submitButton").visible)
            verify(!child("verificationCode").visible)
            compare(child("message").text, "Check your email for verification code")
        }

        function test_everyControlIsNamedForScreenReaders() {
            compare(child("email").Accessible.name, "Email")
            compare(child("password").Accessible.name, "Password")
            compare(child("submitButton").Accessible.name, "Sign In")
            compare(child("modeSwitch").Accessible.name, "Need an account? Sign up")
            compare(child("verificationCode").Accessible.name, "Verification code")
            compare(child("verifyButton").Accessible.name, "Verify")
        }
    }
}
