// The popover's root view, 380 wide and as tall as its content. Signed out: the product's header card and the sign-in
// panel. Signed in: the app card (the user; opens the main window; sign-out), the prompt
// library card, and the monitoring toggle. The view owns its own keyboard monitor and activity
// log, independent of any main window's pair.
// Escape closes the popover (through the shell), as it closes a menu.
// A build made without a key says so in place of the header card (or above the toggle once signed
// in), and
// without a valid publishable key the sign-in panel is off.
// Context: `clerk` (the shared authentication client), `shell` (the application delegate),
// `buildKeys` (what this build is missing).
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vireot.Engine

FocusScope {
    id: root

    property QtObject authClient: clerk
    property QtObject appShell: shell
    property QtObject configuredKeys: buildKeys
    // the view's own monitor and log, made once with the view and kept for its life
    property QtObject keyboardMonitor: Monitors.create("the popover", ownLogger, root)
    property QtObject logger: ownLogger

    readonly property bool isSignedIn: authClient ? authClient.isSignedIn === true : false
    readonly property string buildNotice: configuredKeys ? configuredKeys.notice : ""
    readonly property bool signInAvailable: configuredKeys ? configuredKeys.signInAvailable === true : true

    width: 380
    implicitHeight: content.item ? content.item.implicitHeight : 385
    focus: true

    EventLogger { id: ownLogger }

    // The tray icon shows whether this view's monitor is on.
    Component.onCompleted: {
        if (appShell && typeof appShell.watchMonitor === "function")
            appShell.watchMonitor(keyboardMonitor)
    }
    Keys.onEscapePressed: {
        if (appShell && typeof appShell.closePopover === "function")
            appShell.closePopover()
    }

    // Runs each time the signed-in content comes on screen: the log goes to the monitor, and the
    // two lines say the user is in and the key is there.
    function signedInContentAppeared() {
        keyboardMonitor.logger = logger
        logger.log("🔗 User authenticated", EventLogger.Success)
        logger.log("🔑 API key ready", EventLogger.Success)
    }

    // Sign out whatever the outcome; every monitor of the process stops after the answer, also
    // on failure: a signed-out Vireot watches nothing.
    function signOut() {
        const request = authClient.signOutCurrentSession()
        const monitor = keyboardMonitor
        request.then(function () {
            monitor.stopEveryMonitor()
        })
    }

    Rectangle {
        anchors.fill: parent
        gradient: Theme.backdrop
    }
    Rectangle {
        anchors.fill: parent
        color: Theme.ultraThinMaterial
    }

    Loader {
        id: content
        objectName: "content"
        anchors.fill: parent
        focus: true
        sourceComponent: root.isSignedIn ? authenticatedMenuView : unauthenticatedMenuView
    }

    // The popover is hidden rather than destroyed: showing it again with a signed-in user is the
    // signed-in content coming on screen again. Content built while the window is hidden comes
    // on screen when the window is shown.
    readonly property bool onScreen: !Window.window || Window.window.visible
    onOnScreenChanged: {
        if (onScreen && isSignedIn && content.item && content.item.objectName === "signedIn")
            signedInContentAppeared()
    }

    Component {
        id: unauthenticatedMenuView
        FocusScope {
            objectName: "signedOut"
            focus: true
            implicitHeight: signInPanel.implicitHeight + 24
            SignInColumn {
                id: signInPanel
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                anchors.topMargin: 12
                anchors.bottomMargin: 12
                authClient: root.authClient
                buildNotice: root.buildNotice
                signInAvailable: root.signInAvailable
                focus: true
            }
        }
    }

    Component {
        id: authenticatedMenuView
        FocusScope {
            objectName: "signedIn"
            focus: true
            implicitHeight: menu.implicitHeight + 16
            Component.onCompleted: {
                if (root.onScreen)
                    root.signedInContentAppeared()
            }

            ColumnLayout {
                id: menu
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                spacing: 8

                T.AbstractButton {
                    id: appCard
                    objectName: "appCard"
                    Layout.fillWidth: true
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 12
                    bottomPadding: 12
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    implicitHeight: implicitContentHeight + topPadding + bottomPadding
                    focusPolicy: Qt.StrongFocus
                    hoverEnabled: true
                    Accessible.role: Accessible.Button
                    Accessible.name: "Open Vireot"
                    Accessible.description: root.authClient ? root.authClient.userDisplayText : ""
                    HoverTip { objectName: "appCardTip"; text: "Open Vireot"; shown: appCard.hovered && !signOutButton.hovered }
                    onClicked: root.appShell.openMainApp()

                    contentItem: RowLayout {
                        spacing: 8
                        VireotLogo { size: VireotLogo.Medium }
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            Text {
                                textFormat: Text.PlainText
                                text: "Vireot"
                                font.pointSize: Theme.headline
                                font.bold: true
                                color: Theme.primary
                            }
                            Text {
                                textFormat: Text.PlainText
                                objectName: "userLabel"
                                text: root.authClient ? root.authClient.userDisplayText : ""
                                font.pointSize: Theme.caption
                                color: Theme.secondary
                                maximumLineCount: 1
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                        RowLayout {
                            spacing: 8
                            T.AbstractButton {
                                id: signOutButton
                                objectName: "signOutButton"
                                focusPolicy: Qt.StrongFocus
                                hoverEnabled: true
                                implicitWidth: implicitContentWidth
                                implicitHeight: implicitContentHeight
                                Accessible.role: Accessible.Button
                                Accessible.name: "Sign Out"
                                contentItem: SymbolIcon { name: "power"; size: 14; color: Theme.red }
                                opacity: down ? 0.6 : 1.0
                                onClicked: root.signOut()
                                HoverTip { objectName: "signOutTip"; text: "Sign Out"; shown: signOutButton.hovered }
                                FocusRing { cornerRadius: 4 }
                            }
                            SymbolIcon { name: "arrow.up.right.circle"; size: 14; color: Theme.blue }
                        }
                    }
                    background: GlassPlate {
                        radius: 12
                        fill: Theme.thinMaterial
                        shadowColor: Theme.opacity(Theme.black, 0.1)
                        shadowRadius: 4
                        shadowY: 2
                        opacity: appCard.down ? 0.8 : 1.0
                    }
                    GlassOutline { radius: 12 }
                    FocusRing { cornerRadius: 12 }
                }

                T.AbstractButton {
                    id: libraryCard
                    objectName: "libraryCard"
                    Layout.fillWidth: true
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 10
                    bottomPadding: 10
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    implicitHeight: implicitContentHeight + topPadding + bottomPadding
                    focusPolicy: Qt.StrongFocus
                    hoverEnabled: true
                    Accessible.role: Accessible.Link
                    Accessible.name: "Open Prompt Library"
                    HoverTip { objectName: "libraryTip"; text: "Open Prompt Library"; shown: libraryCard.hovered }
                    onClicked: root.appShell.openWebsite()

                    contentItem: RowLayout {
                        spacing: 8
                        SymbolIcon { name: "text.book.closed"; size: 14; color: Theme.blue }
                        Text {
                            textFormat: Text.PlainText
                            text: "Prompt Library"
                            font.pointSize: Theme.caption
                            font.weight: Font.Medium
                            color: Theme.blue
                        }
                        Item { Layout.fillWidth: true }
                        SymbolIcon { name: "arrow.up.right"; size: 12; color: Theme.blue }
                    }
                    background: GlassPlate {
                        radius: 12
                        fill: Theme.thinMaterial
                        shadowColor: Theme.opacity(Theme.black, 0.1)
                        shadowRadius: 4
                        shadowY: 2
                        opacity: libraryCard.down ? 0.8 : 1.0
                    }
                    GlassOutline { radius: 12; strokeColor: Theme.opacity(Theme.blue, 0.3) }
                    FocusRing { cornerRadius: 12 }
                }

                BuildNotice {
                    objectName: "buildNotice"
                    text: root.buildNotice
                }

                // While monitoring without an accessibility bus: password fields are not known.
                BuildNotice {
                    objectName: "passwordFieldsNotice"
                    readonly property string why: (root.keyboardMonitor && root.keyboardMonitor.passwordFieldsUnrecognised) || ""
                    text: why.length > 0 ? "Password fields cannot be recognised (" + why + "): what you type in them "
                                           + "is not kept out until the desktop's accessibility bus runs." : ""
                }

                VireotActiveToggle {
                    objectName: "monitoringSwitch"
                    keyboardMonitor: root.keyboardMonitor
                    // first in line for the keyboard: Space switches monitoring
                    focus: true
                }

                Item { Layout.fillHeight: true }
            }
        }
    }
}
