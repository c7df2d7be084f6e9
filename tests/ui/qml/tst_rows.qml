// The four list rows: what each shows for its fields, in which colours, and the one action.
import QtQuick
import QtTest
import Vireot.Engine
import Vireot.UI

Item {
    id: top
    width: 600
    height: 400

    Component { id: eventRow; EventRow { width: 400 } }
    Component { id: commandRow; CommandRow { width: 400 } }
    Component { id: settingsRow; SettingsRow { width: 400 } }
    Component { id: permissionRow; PermissionRow { width: 400 } }

    function sameColour(actual, expected) {
        return Qt.colorEqual(actual, expected)
    }

    TestCase {
        name: "EventRow"
        when: windowShown

        function event(type, message, delta) {
            return { message: message || "🚀 Started", type: type, formattedTimeDelta: delta || "+12ms" }
        }

        function test_numberCountsFromOne_data() {
            return [
                { tag: "newest", index: 0, text: "#1" },
                { tag: "second", index: 1, text: "#2" },
                { tag: "hundredth", index: 99, text: "#100" },
            ]
        }
        function test_numberCountsFromOne(data) {
            const row = createTemporaryObject(eventRow, top, { event: event(EventLogger.Info), index: data.index })
            const number = findChild(row, "number")
            compare(number.text, data.text)
            compare(number.width, 30)
            compare(number.horizontalAlignment, Text.AlignRight)
            verify(number.contentWidth <= 30)
            verify(sameColour(number.color, Theme.blue))
        }

        function test_dotColourFollowsTheType_data() {
            return [
                { tag: "info", type: EventLogger.Info, colour: Theme.blue },
                { tag: "success", type: EventLogger.Success, colour: Theme.green },
                { tag: "error", type: EventLogger.Error, colour: Theme.red },
                { tag: "warning", type: EventLogger.Warning, colour: Theme.orange },
            ]
        }
        function test_dotColourFollowsTheType(data) {
            const row = createTemporaryObject(eventRow, top, { event: event(data.type), index: 0 })
            const dot = findChild(row, "dot")
            verify(sameColour(dot.color, data.colour))
            compare(dot.width, 6)
            compare(dot.height, 6)
            // the number stays blue whatever the type
            verify(sameColour(findChild(row, "number").color, Theme.blue))
        }

        function test_showsMessageAndTimeDeltaVerbatim() {
            const row = createTemporaryObject(eventRow, top, { event: event(EventLogger.Info, "📋 Copied", "---"), index: 0 })
            compare(findChild(row, "message").text, "📋 Copied")
            compare(findChild(row, "timeDelta").text, "---")
        }

        function test_longMessageWrapsAndTheRestStaysCentred() {
            const text = "🤖 " + "a reply that goes on and on ".repeat(8)
            const row = createTemporaryObject(eventRow, top, { event: event(EventLogger.Success, text), index: 3 })
            const message = findChild(row, "message")
            verify(message.lineCount > 2)
            verify(message.width <= 400)
            const number = findChild(row, "number")
            const dot = findChild(row, "dot")
            waitForItemPolished(row)
            const middle = row.height / 2
            verify(row.height > 3 * number.height)
            fuzzyCompare(number.y + number.height / 2, middle, 1)
            fuzzyCompare(dot.y + dot.height / 2, middle, 1)
            compare(dot.x + dot.width, row.width) // at the trailing edge
        }
    }

    TestCase {
        name: "CommandRow"
        when: windowShown

        function test_chip_data() {
            return [
                { tag: "plain", highlighted: false, text: Theme.primary, fill: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.1) },
                { tag: "highlighted", highlighted: true, text: Theme.blue, fill: Qt.rgba(Theme.blue.r, Theme.blue.g, Theme.blue.b, 0.1) },
            ]
        }
        function test_chip(data) {
            const row = createTemporaryObject(commandRow, top,
                                              { command: "vireoot", description: "Smart detection", isHighlighted: data.highlighted })
            const chip = findChild(row, "chip")
            compare(chip.text, "'vireoot'")
            verify(sameColour(chip.color, data.text))
            verify(sameColour(findChild(row, "chipFill").color, data.fill))
            compare(findChild(row, "chipFill").radius, 4)
            compare(findChild(row, "description").text, "→ Smart detection")
        }
    }

    TestCase {
        name: "SettingsRow"
        when: windowShown

        function test_status_data() {
            return [
                { tag: "success", status: SettingsRow.Success, colour: Theme.green, symbol: "checkmark.circle.fill" },
                { tag: "info", status: SettingsRow.Info, colour: Theme.blue, symbol: "info.circle.fill" },
                { tag: "warning", status: SettingsRow.Warning, colour: Theme.orange, symbol: "exclamationmark.triangle.fill" },
            ]
        }
        function test_status(data) {
            const row = createTemporaryObject(settingsRow, top, {
                title: "Supported Commands", description: "Available text replacement triggers",
                icon: "command.circle.fill", status: data.status })
            const icon = findChild(row, "icon")
            const status = findChild(row, "statusSymbol")
            compare(icon.name, "command.circle.fill")
            verify(sameColour(icon.color, data.colour)) // the leading icon takes the status colour
            compare(icon.width, 24)
            compare(status.name, data.symbol)
            verify(sameColour(status.color, data.colour))
            compare(findChild(row, "title").text, "Supported Commands")
            compare(findChild(row, "description").text, "Available text replacement triggers")
        }
    }

    TestCase {
        name: "PermissionRow"
        when: windowShown

        function test_missingPermissionOffersGrant() {
            let presses = 0
            const row = createTemporaryObject(permissionRow, top, {
                title: "Screen Recording", description: "Required to detect active applications",
                status: false, icon: "display", action: function () { ++presses } })
            compare(findChild(row, "statusSymbol").name, "exclamationmark.triangle.fill")
            verify(sameColour(findChild(row, "statusSymbol").color, Theme.orange))
            verify(sameColour(findChild(row, "icon").color, Theme.orange))
            const grant = findChild(row, "grantButton")
            verify(grant)
            compare(grant.text, "Grant")
            mouseClick(grant)
            compare(presses, 1)
            mouseClick(grant)
            compare(presses, 2)
        }

        function test_grantedPermissionHasNoButton() {
            const row = createTemporaryObject(permissionRow, top, {
                title: "Accessibility", description: "Required to monitor keyboard input",
                status: true, icon: "accessibility" })
            compare(findChild(row, "grantButton"), null)
            compare(findChild(row, "statusSymbol").name, "checkmark.circle.fill")
            verify(sameColour(findChild(row, "statusSymbol").color, Theme.green))
            verify(sameColour(findChild(row, "icon").color, Theme.green))
        }

        function test_grantedLaterLosesTheButton() {
            const row = createTemporaryObject(permissionRow, top, { title: "Accessibility", status: false, icon: "accessibility" })
            verify(findChild(row, "grantButton"))
            row.status = true
            tryVerify(function () { return findChild(row, "grantButton") === null })
            verify(!findChild(row, "grantSlot").visible)
        }
    }
}
