// The glass style kit measured as the toolkit lays it out: card padding, logo footprints,
// button stretching and press scaling, and the monitoring toggle's two looks and its actions.
import QtQuick
import QtQuick.Layouts
import QtTest
import Vireot.UI

Item {
    id: top
    width: 600
    height: 400

    // Counts the calls the toggle makes; reports what the test sets, like the real monitor.
    component FakeMonitor: QtObject {
        property bool isMonitoring: false
        property var calls: []
        function startMonitoring() { calls.push("start") }
        function stopMonitoring() { calls.push("stop") }
    }

    Component { id: emptyCard; GlassCard {} }
    Component {
        id: filledCard
        GlassCard {
            Rectangle { implicitWidth: 100; implicitHeight: 50 }
        }
    }
    Component { id: logo; VireotLogo {} }
    Component { id: monitor; FakeMonitor {} }
    Component { id: toggle; VireotActiveToggle { width: 300 } }
    Component {
        id: primaryInColumn
        ColumnLayout {
            width: 300
            property alias button: button
            PrimaryGlassButtonStyle { id: button; text: "Sign In" }
        }
    }
    Component { id: glassButton; GlassButtonStyle { text: "Clear Events" } }
    Component { id: textField; EnhancedGlassTextFieldStyle { width: 300; placeholderText: "Email" } }

    function near(actual, expected) {
        return Math.abs(actual - expected) < 0.001
    }
    function sameColour(actual, expected) {
        return near(actual.r, expected.r) && near(actual.g, expected.g) && near(actual.b, expected.b)
            && near(actual.a, expected.a)
    }

    TestCase {
        name: "GlassCard"
        when: windowShown

        function test_emptyCardIsThePaddingAlone() {
            const card = createTemporaryObject(emptyCard, top)
            compare(card.width, 32)
            compare(card.height, 24)
            const plate = findChild(card, "plate")
            const outline = findChild(card, "outline")
            compare(plate.width, 32)
            compare(plate.height, 24)
            compare(outline.width, 32)
            compare(outline.height, 24)
            compare(outline.border.width, 1)
            verify(sameColour(outline.border.color, Qt.rgba(1, 1, 1, 0.2)))
        }

        function test_contentSitsInsideThePadding() {
            const card = createTemporaryObject(filledCard, top)
            compare(card.width, 132)
            compare(card.height, 74)
            const content = card.content[0]
            const origin = content.mapToItem(card, 0, 0)
            compare(origin.x, 16)
            compare(origin.y, 12)
            // a card given more room hands it to its content
            card.width = 300
            compare(content.width, 268)
        }
    }

    TestCase {
        name: "VireotLogo"
        when: windowShown

        function test_footprints_data() {
            return [
                { tag: "small", size: VireotLogo.Small, side: 20, footprint: 24 },
                { tag: "medium", size: VireotLogo.Medium, side: 28, footprint: 36 },
                { tag: "large", size: VireotLogo.Large, side: 40, footprint: 52 },
                { tag: "menuBar", size: VireotLogo.MenuBar, side: 32, footprint: 40 },
            ]
        }
        function test_footprints(data) {
            const item = createTemporaryObject(logo, top, { size: data.size })
            compare(item.width, data.footprint)
            compare(item.height, data.footprint)
            const image = findChild(item, "image")
            compare(image.width, data.side)
            compare(image.height, data.side)
            compare(image.x, (data.footprint - data.side) / 2)
            compare(image.y, (data.footprint - data.side) / 2)
            tryCompare(image, "status", Image.Ready)
        }

        function test_menuBarLiesBetweenMediumAndLarge() {
            const menuBar = createTemporaryObject(logo, top, { size: VireotLogo.MenuBar })
            const medium = createTemporaryObject(logo, top, { size: VireotLogo.Medium })
            const large = createTemporaryObject(logo, top, { size: VireotLogo.Large })
            verify(menuBar.width > medium.width && menuBar.width < large.width)
        }

        function test_artworkKeepsItsProportions() {
            const item = createTemporaryObject(logo, top, { size: VireotLogo.Large })
            const image = findChild(item, "image")
            tryCompare(image, "status", Image.Ready)
            compare(image.fillMode, Image.PreserveAspectFit)
            verify(image.paintedWidth <= 40 && image.paintedHeight <= 40)
        }
    }

    TestCase {
        name: "VireotActiveToggle"
        when: windowShown

        function test_appearance_data() {
            return [
                { tag: "off", on: false, symbol: "circle", word: "OFF", outline: Qt.rgba(1, 1, 1, 0.2),
                  tint: Qt.rgba(0, 0, 0, 0) },
                { tag: "on", on: true, symbol: "checkmark.circle.fill", word: "ON", outline: null, tint: null },
            ]
        }
        function test_appearance(data) {
            const fake = createTemporaryObject(monitor, top, { isMonitoring: data.on })
            const item = createTemporaryObject(toggle, top, { keyboardMonitor: fake })
            compare(findChild(item, "stateSymbol").name, data.symbol)
            compare(findChild(item, "badge").text, data.word)
            const outline = findChild(item, "outline")
            const tint = findChild(item, "tint").color
            if (data.on) {
                compare(outline.border.color.a.toFixed(2), "0.30")
                verify(outline.border.color.g > outline.border.color.r)
                compare(tint.a.toFixed(2), "0.10")
            } else {
                verify(sameColour(outline.border.color, data.outline))
                compare(tint.a, 0)
            }
            compare(item.width, 300) // as wide as offered
        }

        function test_tapCallsOnlyTheOppositeOperation_data() {
            return [
                { tag: "while off", on: false, expected: ["start"] },
                { tag: "while on", on: true, expected: ["stop"] },
            ]
        }
        function test_tapCallsOnlyTheOppositeOperation(data) {
            const fake = createTemporaryObject(monitor, top, { isMonitoring: data.on })
            const item = createTemporaryObject(toggle, top, { keyboardMonitor: fake })
            mouseClick(item)
            compare(fake.calls, data.expected)
            // nothing changes until the monitor says so (a refused start stays off)
            compare(findChild(item, "badge").text, data.on ? "ON" : "OFF")
        }

        function test_spaceSwitchesWhenFocused() {
            const fake = createTemporaryObject(monitor, top)
            const item = createTemporaryObject(toggle, top, { keyboardMonitor: fake })
            item.forceActiveFocus()
            verify(item.activeFocus)
            keyClick(Qt.Key_Space)
            compare(fake.calls, ["start"])
            compare(item.Accessible.name, "Vireot Active")
        }

        function test_followsTheMonitorWhenStoppedElsewhere() {
            const fake = createTemporaryObject(monitor, top, { isMonitoring: true })
            const item = createTemporaryObject(toggle, top, { keyboardMonitor: fake })
            compare(findChild(item, "badge").text, "ON")
            fake.isMonitoring = false
            compare(findChild(item, "badge").text, "OFF")
            compare(findChild(item, "stateSymbol").name, "circle")
            compare(fake.calls, [])
        }
    }

    TestCase {
        name: "ButtonStyles"
        when: windowShown

        function test_primaryButtonFillsItsContainer() {
            const column = createTemporaryObject(primaryInColumn, top)
            compare(column.button.width, 300)
            compare(column.button.leftPadding, 24)
            compare(column.button.topPadding, 12)
        }

        function test_pressingShrinksOnlyThePlate_data() {
            return [
                { tag: "glass", component: glassButton, pressed: 0.95 },
                { tag: "primary", component: primaryInColumn, pressed: 0.96 },
            ]
        }
        function test_pressingShrinksOnlyThePlate(data) {
            let button = createTemporaryObject(data.component, top)
            if (button.button)
                button = button.button
            const plate = findChild(button, "plate")
            const outline = findChild(button, "outline")
            mousePress(button)
            verify(button.pressed)
            // animated, not at once
            verify(plate.scale > data.pressed)
            tryVerify(function () { return near(plate.scale, data.pressed) }, 1000)
            compare(button.contentItem.scale, 1)
            if (outline)
                compare(outline.scale, 1)
            mouseRelease(button)
            tryVerify(function () { return near(plate.scale, 1) }, 1000)
        }

        function test_glassButtonPadding() {
            const button = createTemporaryObject(glassButton, top)
            compare(button.leftPadding, 12)
            compare(button.topPadding, 6)
            compare(button.width, button.contentItem.implicitWidth + 24)
            compare(button.Accessible.name, "Clear Events")
            compare(findChild(button, "outline").border.color.a.toFixed(2), "0.30")
        }

        function test_textFieldStyle() {
            const field = createTemporaryObject(textField, top)
            compare(field.leftPadding, 16)
            compare(field.rightPadding, 16)
            compare(field.topPadding, 12)
            compare(field.bottomPadding, 12)
            compare(findChild(field, "outline").border.width, 1.5)
            compare(field.Accessible.name, "Email")
        }
    }
}
