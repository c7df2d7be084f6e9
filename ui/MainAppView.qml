// The main and settings windows' view. Signed in: the user with a way to sign out, the
// monitoring toggle (above it, while the desktop's accessibility service is off, the offer to turn
// it on), the two permissions with "Grant", the trigger keywords, and this window's
// activity log, newest first, with "Clear Events". Signed out: one line pointing to the tray
// icon; or, where the desktop shows no tray (so the popover cannot be reached), what the popover
// shows signed out: the header and the sign-in panel, and the tray menu's "Quit Vireot" signed
// in or out. Each instance owns its own keyboard monitor
// and log; the window may not be smaller than minimumWidth × minimumHeight, and what does not fit
// its height scrolls (the focused control is scrolled into view).
// A build made without a key says so under the header, or under the signed-out line.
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
    property QtObject keyboardMonitor: Monitors.create("the main window", ownLogger, root)
    property QtObject logger: ownLogger

    readonly property bool isSignedIn: authClient ? authClient.isSignedIn === true : false
    readonly property string buildNotice: configuredKeys ? configuredKeys.notice : ""
    readonly property bool signInAvailable: configuredKeys ? configuredKeys.signInAvailable === true : true
    // The shell says when the desktop shows no tray icons. From then on this window offers the
    // sign-in panel itself, and keeps offering it should a tray turn up meanwhile: the user may
    // be typing in it.
    readonly property bool trayMissing: appShell ? appShell.trayAvailable === false : false
    property bool offersSignIn: false
    onTrayMissingChanged: {
        if (trayMissing)
            offersSignIn = true
    }
    readonly property int minimumWidth: 600
    readonly property int minimumHeight: 360

    implicitWidth: minimumWidth
    implicitHeight: page.implicitHeight
    focus: true

    // Keyboard focus moving to a control out of view scrolls it in.
    readonly property Item focusedItem: Window.activeFocusItem
    onFocusedItemChanged: scroller.reveal(focusedItem)

    EventLogger { id: ownLogger }

    // The monitor reports to this window's list.
    function attachLogger() {
        keyboardMonitor.logger = logger
    }
    Component.onCompleted: {
        attachLogger()
        if (trayMissing)
            offersSignIn = true
        // the tray icon shows whether this window's monitor is on
        if (appShell && typeof appShell.watchMonitor === "function")
            appShell.watchMonitor(keyboardMonitor)
    }
    // Where the window stands in for the popover, signing in here says so in this window's log as
    // the popover says it in its own.
    onIsSignedInChanged: {
        attachLogger()
        if (isSignedIn && offersSignIn) {
            logger.log("🔗 User authenticated", EventLogger.Success)
            logger.log("🔑 API key ready", EventLogger.Success)
        }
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

    Flickable {
        id: scroller
        objectName: "scroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: page.height
        boundsBehavior: Flickable.StopAtBounds
        // dragging scrolls only where there is something to scroll: elsewhere a drag selects text
        interactive: contentHeight > height
        clip: true
        T.ScrollBar.vertical: GlassScrollBar { objectName: "scrollBar"; view: scroller }

        // Scrolls just far enough that `item`, when it lies on the page, is wholly in view.
        function reveal(item) {
            let inPage = item
            while (inPage && inPage !== page)
                inPage = inPage.parent
            if (!inPage || contentHeight <= height)
                return
            const place = item.mapToItem(page, 0, 0, item.width, item.height)
            const margin = 8
            if (place.y - margin < contentY)
                contentY = Math.max(0, place.y - margin)
            else if (place.y + place.height + margin > contentY + height)
                contentY = Math.min(contentHeight - height, place.y + place.height + margin - height)
        }

        Item {
            id: page
            objectName: "page"
            width: scroller.width
            height: Math.max(scroller.height, implicitHeight)
            // what the shown content needs, with room around it (the sign-in panel is centred with
            // its "Quit Vireot" below, so the same room is kept above it)
            implicitHeight: content.active ? content.implicitHeight
                            : signIn.active ? signIn.height + 2 * (16 + signedOutQuitButton.height) + 48
                            : signedOutNotice.implicitHeight + 48

            ColumnLayout {
                id: signedOutNotice
                visible: !root.isSignedIn && !root.offersSignIn
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                spacing: 8
                Text {
                    objectName: "signedOutNotice"
                    padding: 16
                    text: "Please sign in through the Vireot icon in the panel"
                    textFormat: Text.PlainText
                    font.pointSize: Theme.body
                    color: Theme.secondary
                    Layout.alignment: Qt.AlignHCenter
                }
                BuildNotice {
                    objectName: "signedOutBuildNotice"
                    text: root.buildNotice
                }
            }

            Loader {
                id: signIn
                objectName: "signIn"
                active: !root.isSignedIn && root.offersSignIn
                focus: active // the email field takes the typing as the window opens
                anchors.centerIn: parent
                width: 380
                height: item ? item.implicitHeight : 0
                sourceComponent: SignInColumn {
                    objectName: "signInColumn"
                    authClient: root.authClient
                    buildNotice: root.buildNotice
                    signInAvailable: root.signInAvailable
                    focus: true
                }
            }

            // Where there is no tray, there is no tray menu either: its "Quit Vireot" is offered here.
            GlassButtonStyle {
                id: signedOutQuitButton
                objectName: "signedOutQuitButton"
                visible: signIn.active
                text: "Quit Vireot"
                anchors.top: signIn.bottom
                anchors.topMargin: 16
                anchors.horizontalCenter: parent.horizontalCenter
                onClicked: root.appShell.quit()
            }

            Loader {
                id: content
                objectName: "content"
                anchors.fill: parent
                focus: root.isSignedIn
                active: root.isSignedIn
                sourceComponent: mainContent
            }
        }
    }

    Component {
        id: mainContent
        FocusScope {
            objectName: "signedIn"
            focus: true
            implicitWidth: column.implicitWidth + 48
            implicitHeight: column.implicitHeight + 48

            ColumnLayout {
                id: column
                anchors.fill: parent
                anchors.margins: 24
                spacing: 20

                GlassCard {
                    objectName: "headerCard"
                    Layout.fillWidth: true
                    Item {
                        implicitWidth: headerRow.implicitWidth
                        implicitHeight: headerRow.implicitHeight + 16
                        RowLayout {
                            id: headerRow
                            anchors.fill: parent
                            anchors.topMargin: 8
                            anchors.bottomMargin: 8
                            spacing: 8
                            VireotLogo { size: VireotLogo.Large }
                            ColumnLayout {
                                spacing: 4
                                Layout.fillWidth: true
                                Text {
                                    textFormat: Text.PlainText
                                    text: "Vireot"
                                    font.pointSize: Theme.title
                                    font.bold: true
                                    color: Theme.primary
                                    Accessible.role: Accessible.Heading
                                    Accessible.name: text
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    objectName: "userLabel"
                                    text: root.authClient ? root.authClient.userDisplayText : ""
                                    font.pointSize: Theme.subheadline
                                    color: Theme.secondary
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                }
                            }
                            GlassButtonStyle {
                                objectName: "quitButton"
                                visible: root.offersSignIn
                                text: "Quit Vireot"
                                onClicked: root.appShell.quit()
                            }
                            GlassButtonStyle {
                                id: signOutButton
                                objectName: "signOutButton"
                                text: "Sign Out"
                                onClicked: root.signOut()
                                contentItem: Row {
                                    spacing: 8
                                    SymbolIcon {
                                        name: "power"
                                        size: 13
                                        color: Theme.red
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                    Text {
                                        textFormat: Text.PlainText
                                        text: signOutButton.text
                                        font: signOutButton.font
                                        color: Theme.red
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                }
                            }
                        }
                    }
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

                AccessibilityServiceNotice {
                    objectName: "accessibilityServiceNotice"
                    keyboardMonitor: root.keyboardMonitor
                }

                VireotActiveToggle {
                    objectName: "monitoringSwitch"
                    keyboardMonitor: root.keyboardMonitor
                    focus: true
                }

                RowLayout {
                    spacing: 20
                    Layout.fillWidth: true

                    ColumnLayout {
                        objectName: "leftColumn"
                        spacing: 16
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignVCenter

                        SectionHeading { text: "Permissions" }
                        GlassCard {
                            objectName: "permissionsCard"
                            Layout.fillWidth: true
                            Item {
                                implicitHeight: permissions.implicitHeight + 16
                                implicitWidth: permissions.implicitWidth
                                ColumnLayout {
                                    id: permissions
                                    anchors.fill: parent
                                    anchors.topMargin: 8
                                    anchors.bottomMargin: 8
                                    spacing: 16
                                    PermissionRow {
                                        objectName: "screenRecordingRow"
                                        title: "Screen capture"
                                        description: "Required to detect active applications"
                                        status: root.keyboardMonitor.hasScreenPermission === true
                                        icon: "display"
                                        action: function () { root.keyboardMonitor.requestPermissions() }
                                        Layout.fillWidth: true
                                    }
                                    Divider { strength: 0.2 }
                                    PermissionRow {
                                        objectName: "accessibilityRow"
                                        title: "Input access"
                                        // Where it is missing, the desktop's own step that grants it.
                                        description: status || !root.keyboardMonitor.inputAccessSteps
                                                     ? "Required to monitor keyboard input"
                                                     : root.keyboardMonitor.inputAccessSteps
                                        status: root.keyboardMonitor.hasAccessibilityPermission === true
                                        icon: "keyboard"
                                        action: function () { root.keyboardMonitor.requestPermissions() }
                                        Layout.fillWidth: true
                                    }
                                }
                            }
                        }

                        SectionHeading { text: "Settings" }
                        GlassCard {
                            objectName: "settingsCard"
                            Layout.fillWidth: true
                            Item {
                                implicitHeight: settings.implicitHeight + 16
                                implicitWidth: settings.implicitWidth
                                ColumnLayout {
                                    id: settings
                                    anchors.fill: parent
                                    anchors.topMargin: 8
                                    anchors.bottomMargin: 8
                                    spacing: 16
                                    SettingsRow {
                                        title: "Supported Commands"
                                        description: "Available text replacement triggers"
                                        icon: "command.circle.fill"
                                        status: SettingsRow.Info
                                        Layout.fillWidth: true
                                    }
                                    ColumnLayout {
                                        objectName: "commands"
                                        spacing: 4
                                        Layout.leftMargin: 16
                                        Layout.fillWidth: true
                                        CommandRow { command: "vireot"; description: "General AI reply"; Layout.fillWidth: true }
                                        CommandRow { command: "vireom"; description: "Email response"; Layout.fillWidth: true }
                                        CommandRow { command: "vireox"; description: "Twitter reply"; Layout.fillWidth: true }
                                        CommandRow { command: "vireol"; description: "LinkedIn response"; Layout.fillWidth: true }
                                        CommandRow { command: "vireoot"; description: "Smart detection"; isHighlighted: true; Layout.fillWidth: true }
                                    }
                                }
                            }
                        }
                    }

                    ColumnLayout {
                        objectName: "rightColumn"
                        spacing: 16
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignVCenter

                        SectionHeading { text: "Recent Events" }
                        GlassCard {
                            objectName: "eventsCard"
                            Layout.fillWidth: true
                            EventList {
                                implicitHeight: 300
                                logger: root.logger
                            }
                        }
                        GlassButtonStyle {
                            objectName: "clearEventsButton"
                            text: "Clear Events"
                            Layout.alignment: Qt.AlignLeft
                            onClicked: root.logger.clearEvents()
                        }
                    }
                }

                Item { Layout.fillHeight: true }
            }
        }
    }
}
