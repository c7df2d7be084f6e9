// The popover's and the main window's views with stand-ins for the authentication client, the
// shell and the monitor: which content each state shows, the appearance lines, sign-out, the
// links, and the main window's permissions and events list.
import QtQuick
import QtTest
import Vireot.Engine
import Vireot.UI

Item {
    id: top
    width: 700
    height: 900

    // The client's session as the views read it; sign-out answers when the test says.
    component FakeClient: QtObject {
        property bool isSignedIn: false
        property string userDisplayText: ""
        property int signOuts: 0
        property var pendingSignOut: null
        function signOutCurrentSession() {
            ++signOuts
            const client = this
            return { then: function (callback) { client.pendingSignOut = callback } }
        }
        function finishSignOut(ok) {
            if (ok) {
                isSignedIn = false
                userDisplayText = ""
            }
            pendingSignOut({ ok: ok, error: ok ? "" : "offline" })
        }
    }
    component FakeShell: QtObject {
        property int mainAppOpens: 0
        property int websiteOpens: 0
        property int popoverCloses: 0
        property var watched: []
        function openMainApp() { ++mainAppOpens }
        function openWebsite() { ++websiteOpens }
        function closePopover() { ++popoverCloses }
        function watchMonitor(monitor) { watched.push(monitor) }
    }
    // The shell as the main window reads it: whether the desktop shows tray icons.
    component TrayShell: FakeShell {
        property bool trayAvailable: true
        property int quits: 0
        function quit() { ++quits }
    }
    component FakeMonitor: QtObject {
        property bool isMonitoring: false
        property bool hasAccessibilityPermission: false
        property bool hasScreenPermission: false
        property bool accessibilityServiceOff: false
        property string inputAccessSteps: ""
        property string passwordFieldsUnrecognised: ""
        property QtObject logger
        property var calls: []
        function startMonitoring() { calls.push("start"); isMonitoring = true }
        function stopMonitoring() { calls.push("stop"); isMonitoring = false }
        // Signing out stops every monitor of the process, this view's among them.
        function stopEveryMonitor() { calls.push("stop every"); isMonitoring = false }
        function requestPermissions() { calls.push("request") }
        // The real monitor turns the service on off the UI thread; the test says when it is on.
        function turnOnAccessibilityService() { calls.push("accessibility on") }
    }

    Component { id: clientComponent; FakeClient {} }
    Component { id: shellComponent; FakeShell {} }
    Component { id: trayShellComponent; TrayShell {} }
    Component { id: monitorComponent; FakeMonitor {} }
    // A monitor that does not go on when asked (access missing, a start still pending).
    Component {
        id: refusingMonitorComponent
        FakeMonitor {
            function startMonitoring() { calls.push("start") }
        }
    }
    Component { id: popoverComponent; MenuBarContentView {} }
    Component { id: mainComponent; MainAppView { width: 600; height: 810 } }

    readonly property int messageRole: 257 // EventLogger's "message" role
    readonly property int typeRole: 258

    function messages(logger) {
        const list = []
        for (let i = 0; i < logger.count; ++i)
            list.push(logger.data(logger.index(i, 0), messageRole))
        return list
    }

    TestCase {
        name: "MenuBarContentView"
        when: windowShown

        property QtObject client
        property QtObject shell
        property QtObject monitor
        property Item view

        function init() {
            client = createTemporaryObject(clientComponent, top)
            shell = createTemporaryObject(shellComponent, top)
            monitor = createTemporaryObject(monitorComponent, top)
            view = createTemporaryObject(popoverComponent, top,
                                         { authClient: client, appShell: shell, keyboardMonitor: monitor })
            view.forceActiveFocus()
        }

        function child(name) {
            return findChild(view, name)
        }
        function signIn(displayText) {
            client.userDisplayText = displayText || "ada@example.com"
            client.isSignedIn = true
            tryVerify(function () { return child("signedIn") !== null })
        }

        function test_signedOutShowsHeaderAndPanel() {
            // as tall as its content: the panel ends its margin above the bottom
            compare(view.width, 380)
            const header = child("headerCard")
            const panel = child("signInPanel")
            verify(header && panel)
            waitForItemPolished(header.parent)
            const headerBottom = header.mapToItem(view, 0, header.height).y
            fuzzyCompare(panel.mapToItem(view, 0, 0).y, headerBottom + 12, 0.5)
            fuzzyCompare(header.mapToItem(view, 0, 0).x, 20, 0.5)
            compare(header.width, 340)
            compare(panel.width, 340)
            fuzzyCompare(panel.mapToItem(view, 0, panel.height).y, view.height - 12, 0.5)
            compare(child("signedIn"), null)
            // ready for typing at once
            verify(findChild(panel, "email").activeFocus)
        }

        function test_passwordFieldsUnrecognisedIsShown() {
            signIn()
            monitor.passwordFieldsUnrecognised = "the accessibility bus does not answer"
            const notice = child("passwordFieldsNotice")
            verify(notice.visible)
            verify(findChild(notice, "noticeText").text.startsWith(
                       "Password fields cannot be recognised (the accessibility bus does not answer)"))
            monitor.passwordFieldsUnrecognised = ""
            verify(!notice.visible)
        }

        function test_signedInShowsTheUserTheLinksAndTheToggle() {
            signIn("ada@example.com")
            tryVerify(function () { return child("headerCard") === null })
            compare(child("userLabel").text, "ada@example.com")
            verify(child("appCard") && child("libraryCard"))
            const toggle = child("monitoringSwitch")
            verify(toggle.activeFocus) // Space switches at once
            keyClick(Qt.Key_Space)
            compare(monitor.calls, ["start"])
            compare(toggle.keyboardMonitor, monitor)
            compare(child("appCard").Accessible.name, "Open Vireot")
            compare(child("libraryCard").Accessible.name, "Open Prompt Library")
            compare(child("signOutButton").Accessible.name, "Sign Out")
        }

        function test_tooltips() {
            signIn()
            const card = child("appCard")
            mouseMove(card, 60, card.height / 2)
            tryVerify(function () { return child("appCardTip").opened }, 3000)
            compare(child("appCardTip").text, "Open Vireot")
            const power = child("signOutButton")
            mouseMove(power, power.width / 2, power.height / 2)
            tryVerify(function () { return child("signOutTip").opened }, 3000)
            compare(child("signOutTip").text, "Sign Out")
            verify(!child("appCardTip").visible) // one tip at a time
            const library = child("libraryCard")
            mouseMove(library, library.width / 2, library.height / 2)
            tryVerify(function () { return child("libraryTip").opened }, 3000)
            compare(child("libraryTip").text, "Open Prompt Library")
        }

        // Tab visits every control once, each with a name a screen reader can say.
        function tabOrder(first, steps) {
            const visited = []
            first.forceActiveFocus()
            for (let i = 0; i < steps; ++i) {
                const item = view.Window.activeFocusItem
                visited.push(item.objectName)
                verify(item.Accessible.name.length > 0, "unnamed: " + item + " " + item.objectName)
                keyClick(Qt.Key_Tab)
            }
            return visited
        }

        function test_keyboardReachesEveryControl() {
            const panel = child("signInPanel")
            panel.email = "ada@example.com"
            panel.password = "secret"
            compare(tabOrder(findChild(panel, "email"), 5), ["email", "password", "submitButton", "modeSwitch", "email"])
            signIn()
            compare(tabOrder(child("monitoringSwitch"), 5),
                    ["monitoringSwitch", "appCard", "signOutButton", "libraryCard", "monitoringSwitch"])
        }

        // Escape closes the popover, wherever the focus is in it.
        function test_escapeClosesThePopover() {
            verify(findChild(child("signInPanel"), "email").activeFocus)
            keyClick(Qt.Key_Escape)
            compare(shell.popoverCloses, 1)
            signIn()
            verify(child("monitoringSwitch").activeFocus)
            keyClick(Qt.Key_Escape)
            compare(shell.popoverCloses, 2)
            compare(monitor.calls, []) // and switches nothing
        }

        // The tray icon follows the view's monitor.
        function test_theShellWatchesTheMonitor() {
            compare(shell.watched, [monitor])
        }

        // A screen reader hears a check box named "Vireot Active", checked exactly while the
        // monitor says it is on, whether or not a press turned it on.
        function test_theSwitchIsACheckBoxWithItsState_data() {
            return [
                { tag: "the monitor goes on", refuses: false },
                { tag: "the monitor stays off", refuses: true },
            ]
        }
        function test_theSwitchIsACheckBoxWithItsState(data) {
            const own = createTemporaryObject(data.refuses ? refusingMonitorComponent : monitorComponent, top)
            view.keyboardMonitor = own
            signIn()
            const toggle = child("monitoringSwitch")
            compare(toggle.Accessible.role, Accessible.CheckBox)
            compare(toggle.Accessible.name, "Vireot Active")
            verify(toggle.checkable)
            verify(toggle.Accessible.checkable)
            verify(!toggle.checked)
            verify(!toggle.Accessible.checked)
            keyClick(Qt.Key_Space)
            compare(own.calls, ["start"])
            compare(toggle.checked, !data.refuses)
            compare(toggle.Accessible.checked, !data.refuses)
            // the monitor's own word, also when it changes without a press
            own.isMonitoring = !own.isMonitoring
            compare(toggle.checked, data.refuses)
            compare(toggle.Accessible.checked, data.refuses)
            own.isMonitoring = false
            verify(!toggle.checked && !toggle.Accessible.checked)
        }

        function test_userShownOnOneLine() {
            signIn("a.very.long.address.that.does.not.fit@a-rather-long-domain.example")
            const label = child("userLabel")
            waitForItemPolished(label.parent)
            verify(label.truncated)
            compare(label.lineCount, 1)
        }

        function test_appearanceAttachesTheLogAndSaysSo() {
            const logger = view.logger
            signIn()
            compare(monitor.logger, logger)
            tryCompare(logger, "count", 2)
            // newest first
            compare(messages(logger), ["🔑 API key ready", "🔗 User authenticated"])
            compare(logger.data(logger.index(0, 0), typeRole), EventLogger.Success)
            compare(logger.data(logger.index(1, 0), typeRole), EventLogger.Success)
        }

        function test_appCardOpensTheMainWindow() {
            signIn()
            mouseClick(child("appCard"), 60, child("appCard").height / 2)
            compare(shell.mainAppOpens, 1)
            compare(client.signOuts, 0)
            mouseClick(child("libraryCard"))
            compare(shell.websiteOpens, 1)
        }

        function test_signOutStopsMonitoringWhateverTheOutcome_data() {
            return [
                { tag: "signed out", ok: true },
                { tag: "sign-out failed", ok: false },
            ]
        }
        function test_signOutStopsMonitoringWhateverTheOutcome(data) {
            signIn()
            mouseClick(child("monitoringSwitch"))
            verify(monitor.isMonitoring)
            mouseClick(child("signOutButton"))
            compare(client.signOuts, 1)
            compare(shell.mainAppOpens, 0) // the power symbol does not open the main window
            verify(monitor.isMonitoring) // not before the answer
            client.finishSignOut(data.ok)
            verify(!monitor.isMonitoring)
            compare(monitor.calls, ["start", "stop every"])
            if (data.ok) {
                tryVerify(function () { return child("signInPanel") !== null })
                compare(findChild(child("signInPanel"), "email").text, "")
            } else {
                verify(child("signedIn"))
            }
        }
    }

    TestCase {
        name: "MainAppView"
        when: windowShown

        property QtObject client
        property QtObject monitor
        property Item view

        function init() {
            client = createTemporaryObject(clientComponent, top)
            monitor = createTemporaryObject(monitorComponent, top)
            view = createTemporaryObject(mainComponent, top, { authClient: client, keyboardMonitor: monitor })
        }

        function child(name) {
            return findChild(view, name)
        }
        function signIn() {
            client.userDisplayText = "ada@example.com"
            client.isSignedIn = true
            tryVerify(function () { return child("signedIn") !== null })
        }
        function eventList() {
            return findChild(child("eventsCard"), "events")
        }
        // The list's rows, built one by one as they scroll into view.
        function rows() {
            const list = eventList()
            const built = []
            for (let i = 0; i < list.count; ++i) {
                list.positionViewAtIndex(i, ListView.Contain)
                built.push(list.itemAtIndex(i))
            }
            return built
        }
        function log(count) {
            const logger = view.logger
            const before = logger.count
            for (let i = 1; i <= count; ++i)
                logger.log("event " + (before + i), EventLogger.Info)
            tryCompare(logger, "count", Math.min(100, before + count))
            // the list takes model changes in at its next layout
            if (child("eventsCard"))
                tryCompare(eventList(), "count", logger.count)
        }

        // At its minimum the dashboard is taller than the window: it scrolls, the two columns side
        // by side, and a control the keyboard reaches out of view is scrolled into it.
        function test_minimumSizeScrolls() {
            compare(view.minimumWidth, 600)
            compare(view.minimumHeight, 360)
            view.width = view.minimumWidth
            view.height = view.minimumHeight
            signIn()
            log(100)
            const scroller = child("scroller")
            waitForItemPolished(child("rightColumn"))
            verify(scroller.contentHeight > scroller.height)
            verify(child("scrollBar").visible)
            fuzzyCompare(child("leftColumn").width, child("rightColumn").width, 1)
            function inView(item) {
                const top = item.mapToItem(view, 0, 0).y
                return top >= 0 && top + item.height <= view.height
            }
            const clear = child("clearEventsButton")
            verify(!inView(clear))
            clear.forceActiveFocus()
            tryVerify(function () { return inView(clear) })
            const signOut = child("signOutButton")
            signOut.forceActiveFocus()
            tryVerify(function () { return inView(signOut) })
        }

        function test_accessibilityServiceOffOffersToTurnItOn() {
            monitor.hasScreenPermission = true
            monitor.hasAccessibilityPermission = true
            monitor.accessibilityServiceOff = true
            signIn()
            log(100)
            const notice = child("accessibilityServiceNotice")
            verify(notice.visible)
            const reason = findChild(notice, "accessibilityReason")
            compare(reason.textFormat, Text.PlainText)
            compare(reason.text, "Vireot uses the desktop's accessibility service to recognise password fields and "
                                 + "never read what you type into them; turning it on is a lasting, desktop-wide setting.")
            compare(reason.lineCount <= 3, true)
            const button = findChild(notice, "turnOnAccessibilityButton")
            compare(button.text, "Turn On Accessibility")
            // the dashboard still fits at the minimum size with the notice shown
            const column = child("rightColumn")
            waitForItemPolished(column)
            verify(column.mapToItem(view, 0, column.height).y <= 810 - 24)
            verify(child("leftColumn").mapToItem(view, 0, child("leftColumn").height).y <= 810 - 24)
            compare(monitor.calls, [])
            mouseClick(button)
            compare(monitor.calls, ["accessibility on"])
            verify(notice.visible) // until the service says it is on
            const toggle = child("monitoringSwitch")
            const toggleY = toggle.y
            monitor.accessibilityServiceOff = false
            verify(!notice.visible)
            // the notice leaves no gap behind
            tryVerify(function () { return toggle.y < toggleY })
        }

        function test_passwordFieldsUnrecognisedIsShownUntilTheBusComes() {
            signIn()
            const notice = child("passwordFieldsNotice")
            verify(!notice.visible)
            monitor.passwordFieldsUnrecognised = "no accessibility bus is running"
            verify(notice.visible)
            compare(findChild(notice, "noticeText").text,
                    "Password fields cannot be recognised (no accessibility bus is running): what you type in them "
                    + "is not kept out until the desktop's accessibility bus runs.")
            compare(findChild(notice, "noticeText").textFormat, Text.PlainText)
            monitor.passwordFieldsUnrecognised = ""
            verify(!notice.visible)
        }

        function test_accessibilityServiceOnOrUnknownShowsNoNotice() {
            signIn()
            verify(!child("accessibilityServiceNotice").visible)
        }

        function test_keyboardReachesEveryControl() {
            monitor.hasScreenPermission = false
            monitor.hasAccessibilityPermission = true
            signIn()
            log(1)
            const visited = []
            child("signOutButton").forceActiveFocus()
            for (let i = 0; i < 6; ++i) {
                const item = view.Window.activeFocusItem
                visited.push(item.objectName)
                verify(item.Accessible.name.length > 0, "unnamed: " + item + " " + item.objectName)
                keyClick(Qt.Key_Tab)
            }
            compare(visited, ["signOutButton", "monitoringSwitch", "grantButton", "eventEntry", "clearEventsButton", "signOutButton"])
            compare(child("signOutButton").Accessible.name, "Sign Out")
            compare(findChild(child("screenRecordingRow"), "grantButton").Accessible.name, "Grant Screen capture")
        }

        // Top to bottom: the header, the offer to turn the accessibility service on, the switch,
        // the two permissions in the order they are shown, then the log beside them.
        function test_tabFollowsTheLayout() {
            monitor.accessibilityServiceOff = true
            signIn()
            log(1)
            const visited = []
            child("signOutButton").forceActiveFocus()
            for (let i = 0; i < 8; ++i) {
                const item = view.Window.activeFocusItem
                visited.push(item.objectName + (item.Accessible.name === "Grant Input access" ? " (input)" : ""))
                keyClick(Qt.Key_Tab)
            }
            compare(visited, ["signOutButton", "turnOnAccessibilityButton", "monitoringSwitch", "grantButton",
                              "grantButton (input)", "eventEntry", "clearEventsButton", "signOutButton"])
        }

        function test_signedOutShowsOnlyTheNotice() {
            verify(child("signedOutNotice").visible)
            compare(child("signedOutNotice").text, "Please sign in through the Vireot icon in the panel")
            compare(child("signedIn"), null)
            compare(child("monitoringSwitch"), null)
            compare(child("eventsCard"), null)
            signIn()
            verify(!child("signedOutNotice").visible)
        }

        // Without a tray the popover cannot be reached: the window offers what it offers signed
        // out (header and sign-in panel, the email field first for the keyboard), keeps offering
        // it when a tray turns up, and shows it again after sign-out.
        function test_withoutATrayTheWindowOffersSignIn() {
            const trayShell = createTemporaryObject(trayShellComponent, top, { trayAvailable: false })
            const main = createTemporaryObject(mainComponent, top,
                                               { authClient: client, keyboardMonitor: monitor, appShell: trayShell })
            main.forceActiveFocus()
            const column = findChild(main, "signInColumn")
            verify(column.visible)
            verify(!findChild(main, "signedOutNotice").visible)
            verify(findChild(column, "headerCard").visible)
            verify(findChild(column, "signInPanel").visible)
            tryVerify(function () { return findChild(column, "email").activeFocus })
            // the tray menu's "Quit Vireot", which this desktop does not show
            const quitSignedOut = findChild(main, "signedOutQuitButton")
            verify(quitSignedOut.visible)
            mouseClick(quitSignedOut)
            compare(trayShell.quits, 1)
            // whole inside the window, centred on it
            waitForItemPolished(column)
            const area = column.mapToItem(main, 0, 0, column.width, column.height)
            verify(area.y >= 0 && area.y + area.height <= main.height, "column at " + area.y + " + " + area.height)
            fuzzyCompare(area.x + area.width / 2, main.width / 2, 1)

            trayShell.trayAvailable = true
            verify(column.visible)

            client.userDisplayText = "ada@example.com"
            client.isSignedIn = true
            tryVerify(function () { return findChild(main, "signedIn") !== null })
            tryVerify(function () { return findChild(main, "signInColumn") === null })
            verify(findChild(main, "monitoringSwitch").visible)
            verify(findChild(main, "signOutButton").visible)
            verify(!findChild(main, "signedOutQuitButton").visible)
            mouseClick(findChild(main, "quitButton"))
            compare(trayShell.quits, 2)
            // the window says in its own log that the user is in, as the popover does
            compare(messages(main.logger).slice(0, 2), ["🔑 API key ready", "🔗 User authenticated"])
            mouseClick(findChild(main, "signOutButton"))
            client.finishSignOut(true)
            tryVerify(function () { return findChild(main, "signInColumn") !== null })
            verify(findChild(main, "signInColumn").visible)
            verify(!findChild(main, "signedOutNotice").visible)
        }

        function test_aTrayThatGoesAwayBringsThePanel() {
            const trayShell = createTemporaryObject(trayShellComponent, top, { trayAvailable: true })
            const main = createTemporaryObject(mainComponent, top,
                                               { authClient: client, keyboardMonitor: monitor, appShell: trayShell })
            verify(findChild(main, "signedOutNotice").visible)
            compare(findChild(main, "signInColumn"), null)
            verify(!findChild(main, "signedOutQuitButton").visible) // the tray menu has it
            trayShell.trayAvailable = false
            tryVerify(function () { return findChild(main, "signInColumn") !== null })
            verify(findChild(main, "signInColumn").visible)
            verify(!findChild(main, "signedOutNotice").visible)
        }

        // A build that cannot sign anyone in says so in the panel's column, and its fields are off.
        function test_withoutATrayABuildWithoutKeySaysWhy() {
            const trayShell = createTemporaryObject(trayShellComponent, top, { trayAvailable: false })
            const main = createTemporaryObject(mainComponent, top,
                { authClient: client, keyboardMonitor: monitor, appShell: trayShell, configuredKeys: keyCases.noPublishableKey })
            const column = findChild(main, "signInColumn")
            verify(findChild(column, "buildNotice").visible)
            verify(!findChild(column, "headerCard").visible)
            verify(!findChild(column, "email").enabled)
        }

        function test_theLogGoesToTheMonitor() {
            compare(monitor.logger, view.logger)
            signIn()
            compare(monitor.logger, view.logger)
        }

        function test_headerShowsTheUser() {
            signIn()
            compare(child("userLabel").text, "ada@example.com")
            compare(child("monitoringSwitch").keyboardMonitor, monitor)
            verify(!child("quitButton").visible) // the tray menu has it
        }

        function test_emptyLogShowsTheEmptyState() {
            signIn()
            verify(child("emptyState").visible)
            const clear = child("clearEventsButton")
            verify(clear.visible && clear.enabled)
            compare(clear.text, "Clear Events")
            mouseClick(clear)
            verify(child("emptyState").visible)
        }

        function test_eventsNewestFirstWithDividersBetween_data() {
            return [
                { tag: "one", count: 1 },
                { tag: "two", count: 2 },
                { tag: "a full log", count: 100 },
            ]
        }
        function test_eventsNewestFirstWithDividersBetween(data) {
            signIn()
            log(data.count)
            verify(!child("emptyState").visible)
            const built = rows()
            compare(built.length, data.count)
            let dividers = 0
            for (let i = 0; i < built.length; ++i) {
                const row = findChild(built[i], "eventRow")
                compare(findChild(row, "number").text, "#" + (i + 1))
                compare(findChild(row, "message").text, "event " + (data.count - i))
                if (findChild(built[i], "eventDivider").visible)
                    ++dividers
            }
            compare(dividers, data.count - 1)
            // the first event has no time before it
            compare(findChild(findChild(built[built.length - 1], "eventRow"), "timeDelta").text, "---")
        }

        function test_theListScrollsInsideItsFixedHeight() {
            signIn()
            log(100)
            const list = eventList()
            compare(list.height, 300)
            compare(child("eventsCard").height, 324)
            verify(list.contentHeight > 300)
        }

        function test_aNewEventIsNumberedOneAndTheRestMoveDown() {
            signIn()
            log(2)
            view.logger.log("newest", EventLogger.Warning)
            tryCompare(view.logger, "count", 3)
            tryCompare(eventList(), "count", 3)
            const built = rows()
            compare(findChild(findChild(built[0], "eventRow"), "message").text, "newest")
            compare(findChild(findChild(built[0], "eventRow"), "number").text, "#1")
            compare(findChild(findChild(built[2], "eventRow"), "number").text, "#3")
        }

        function test_clearEvents() {
            signIn()
            log(5)
            mouseClick(child("clearEventsButton"))
            tryCompare(view.logger, "count", 0)
            tryVerify(function () { return child("emptyState").visible })
        }

        function test_permissionRows_data() {
            const kde = "Pick \"Vireot\" in System Settings › Virtual Keyboard"
            return [
                { tag: "both granted", screen: true, accessibility: true, steps: "" },
                { tag: "only accessibility", screen: false, accessibility: true, steps: "" },
                { tag: "neither", screen: false, accessibility: false, steps: "" },
                // The desktop's own step takes the place of why input access is needed.
                { tag: "no input access, the desktop's step", screen: true, accessibility: false, steps: kde,
                  inputDescription: kde },
            ]
        }
        function test_permissionRows(data) {
            monitor.hasScreenPermission = data.screen
            monitor.hasAccessibilityPermission = data.accessibility
            monitor.inputAccessSteps = data.steps
            signIn()
            const screen = child("screenRecordingRow")
            const accessibility = child("accessibilityRow")
            compare(screen.title, "Screen capture")
            compare(screen.description, "Required to detect active applications")
            compare(screen.icon, "display")
            compare(screen.status, data.screen)
            compare(accessibility.title, "Input access")
            compare(accessibility.description, data.inputDescription || "Required to monitor keyboard input")
            compare(accessibility.icon, "keyboard")
            compare(accessibility.status, data.accessibility)
            verify(screen.y < accessibility.y)
            // both "Grant" buttons ask for both permissions
            const grants = [findChild(screen, "grantButton"), findChild(accessibility, "grantButton")]
            let requests = 0
            for (const grant of grants) {
                if (!grant)
                    continue
                mouseClick(grant)
                ++requests
            }
            compare(requests, (data.screen ? 0 : 1) + (data.accessibility ? 0 : 1))
            compare(monitor.calls.filter(function (c) { return c === "request" }).length, requests)
        }

        function test_commands() {
            signIn()
            const commands = child("commands")
            const expected = [
                ["vireot", "General AI reply", false],
                ["vireom", "Email response", false],
                ["vireox", "Twitter reply", false],
                ["vireol", "LinkedIn response", false],
                ["vireoot", "Smart detection", true],
            ]
            compare(commands.children.length, expected.length)
            for (let i = 0; i < expected.length; ++i) {
                compare(commands.children[i].command, expected[i][0])
                compare(commands.children[i].description, expected[i][1])
                compare(commands.children[i].isHighlighted, expected[i][2])
            }
            // the same keywords the monitor detects
            const engineMonitor = Qt.createQmlObject("import Vireot.Engine; KeyboardMonitor {}", view)
            compare(Object.keys(engineMonitor.keywords).sort(), expected.map(function (e) { return e[0] }).sort())
        }

        function test_signOutStopsMonitoringWhateverTheOutcome_data() {
            return [
                { tag: "signed out", ok: true },
                { tag: "sign-out failed", ok: false },
            ]
        }
        function test_signOutStopsMonitoringWhateverTheOutcome(data) {
            signIn()
            mouseClick(child("monitoringSwitch"))
            verify(monitor.isMonitoring)
            mouseClick(child("signOutButton"))
            compare(client.signOuts, 1)
            verify(monitor.isMonitoring)
            client.finishSignOut(data.ok)
            verify(!monitor.isMonitoring)
            if (data.ok)
                tryVerify(function () { return child("monitoringSwitch") === null && child("signedOutNotice").visible })
            else
                compare(findChild(child("monitoringSwitch"), "badge").text, "OFF")
        }
    }

    // A build without a key says so in both views, as plain text from the shell, and the sign-in
    // panel is off when sign-in cannot work.
    TestCase {
        name: "BuildNotice"
        when: windowShown

        property QtObject client
        property QtObject shell
        property QtObject monitor

        function init() {
            client = createTemporaryObject(clientComponent, top)
            shell = createTemporaryObject(shellComponent, top)
            monitor = createTemporaryObject(monitorComponent, top)
        }

        function test_notice_data() {
            return [
                { tag: "no publishable key", keys: "noPublishableKey", signIn: false,
                  notice: "This build has no Clerk publishable key, so signing in cannot work. The \u201CConfiguration\u201D section of README.md tells how to build with one." },
                { tag: "invalid publishable key", keys: "invalidPublishableKey", signIn: false,
                  notice: "This build's Clerk publishable key is not valid, so signing in cannot work. The \u201CConfiguration\u201D section of README.md tells how to build with a valid one." },
                { tag: "no chat key", keys: "noChatKey", signIn: true,
                  notice: "This build has no chat API key, so monitoring cannot start. The \u201CConfiguration\u201D section of README.md tells how to build with one." },
                { tag: "both present", keys: "bothPresent", signIn: true, notice: "" },
            ]
        }

        function checkNotice(view, name, expected) {
            const notice = findChild(view, name)
            verify(notice, name)
            compare(notice.visible, expected.length > 0)
            const text = findChild(notice, "noticeText")
            compare(text.text, expected)
            compare(text.textFormat, Text.PlainText)
            if (expected.length > 0) {
                waitForItemPolished(view)
                // whole inside the view, and not squeezed: every line of it shows
                const bottom = notice.mapToItem(view, 0, notice.height).y
                verify(bottom <= view.height, name + " ends at " + bottom)
                verify(text.lineCount >= 1 && !text.truncated)
                verify(notice.height >= text.contentHeight + 16, name + ": " + notice.height + " for " + text.lineCount + " lines")
            }
        }

        function test_notice(data) {
            const keys = keyCases[data.keys]
            const popover = createTemporaryObject(popoverComponent, top,
                { authClient: client, appShell: shell, keyboardMonitor: monitor, configuredKeys: keys })
            popover.forceActiveFocus()
            checkNotice(popover, "buildNotice", data.notice)

            const panel = findChild(popover, "signInPanel")
            // the notice takes the header's place, and the whole panel still shows below it
            compare(findChild(popover, "headerCard").visible, data.notice.length === 0)
            waitForItemPolished(panel.parent)
            fuzzyCompare(panel.mapToItem(popover, 0, panel.height).y, popover.height - 12, 0.5)
            if (data.notice.length > 0)
                fuzzyCompare(panel.mapToItem(popover, 0, 0).y,
                             findChild(popover, "buildNotice").mapToItem(popover, 0, findChild(popover, "buildNotice").height).y + 12, 0.5)
            const email = findChild(panel, "email")
            const password = findChild(panel, "password")
            compare(email.enabled, data.signIn)
            compare(password.enabled, data.signIn)
            compare(findChild(panel, "modeSwitch").enabled, data.signIn)
            panel.email = "ada@example.com"
            panel.password = "correct horse"
            compare(findChild(panel, "submitButton").enabled, data.signIn)
            compare(email.activeFocus, data.signIn) // a disabled field takes no typing
            if (!data.signIn) {
                // nothing reaches the client, by key or by click
                mouseClick(findChild(panel, "submitButton"))
                panel.submit()
                compare(panel.isLoading, false)
            }

            const main = createTemporaryObject(mainComponent, top,
                { authClient: client, keyboardMonitor: monitor, configuredKeys: keys })
            checkNotice(main, "signedOutBuildNotice", data.notice)

            client.userDisplayText = "ada@example.com"
            client.isSignedIn = true
            tryVerify(function () { return findChild(popover, "monitoringSwitch") !== null })
            checkNotice(popover, "buildNotice", data.notice)
            tryVerify(function () { return findChild(main, "monitoringSwitch") !== null })
            checkNotice(main, "buildNotice", data.notice)
        }

        function test_noShellSaysNothing() {
            const popover = createTemporaryObject(popoverComponent, top,
                { authClient: client, appShell: shell, keyboardMonitor: monitor, configuredKeys: null })
            verify(!findChild(popover, "buildNotice").visible)
            verify(findChild(popover, "email").enabled)
        }
    }
}
