// The one control that switches keyboard monitoring on and off. The whole glass row is the
// button: a state symbol, "Vireot Active", and an ON/OFF badge at the trailing edge. A tap (or
// Space while it has focus) calls only stopMonitoring() when the monitor reports monitoring,
// otherwise only startMonitoring(); what it shows always follows the monitor's published
// isMonitoring, never a guess of its own. Screen readers see a check box, checked while the
// monitor is on.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

T.AbstractButton {
    id: toggle

    // the owning view's KeyboardMonitor (isMonitoring, startMonitoring(), stopMonitoring())
    property QtObject keyboardMonitor
    readonly property bool isOn: keyboardMonitor ? keyboardMonitor.isMonitoring === true : false

    readonly property color stateColor: isOn ? Theme.green : Theme.gray
    readonly property color outlineColor: isOn ? Theme.opacity(Theme.green, 0.3) : Theme.opacity(Theme.white, 0.2)

    leftPadding: 16
    rightPadding: 16
    topPadding: 12
    bottomPadding: 12
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    Layout.fillWidth: true
    focusPolicy: Qt.StrongFocus
    // Checkable, so that the button's own accessibility reports (which replace what is set below
    // once a screen reader is on) say "check box, checked" or "not checked". The press toggles
    // `checked`; the click handler puts the monitor's word back in its place.
    checkable: true
    checked: isOn

    Accessible.role: Accessible.CheckBox
    Accessible.name: "Vireot Active"
    Accessible.checkable: true
    Accessible.checked: isOn
    Accessible.onToggleAction: toggle.clicked()
    Accessible.onPressAction: toggle.clicked()

    onClicked: {
        checked = Qt.binding(function () { return toggle.isOn })
        if (!keyboardMonitor)
            return
        if (keyboardMonitor.isMonitoring)
            keyboardMonitor.stopMonitoring()
        else
            keyboardMonitor.startMonitoring()
    }

    contentItem: RowLayout {
        spacing: 12
        SymbolIcon {
            objectName: "stateSymbol"
            name: toggle.isOn ? "checkmark.circle.fill" : "circle"
            size: 16
            color: toggle.stateColor
        }
        Text {
            textFormat: Text.PlainText
            text: "Vireot Active"
            font.pointSize: Theme.subheadline
            font.weight: Font.Medium
            color: Theme.primary
        }
        Item { Layout.fillWidth: true }
        Text {
            textFormat: Text.PlainText
            objectName: "badge"
            text: toggle.isOn ? "ON" : "OFF"
            font.pointSize: Theme.caption
            font.bold: true
            color: toggle.isOn ? Theme.green : Theme.secondary
            leftPadding: 8
            rightPadding: 8
            topPadding: 3
            bottomPadding: 3
            Rectangle {
                objectName: "badgeFill"
                anchors.fill: parent
                z: -1
                radius: 8
                color: toggle.isOn ? Theme.opacity(Theme.green, 0.2) : Theme.opacity(Theme.gray, 0.2)
                antialiasing: true
            }
        }
    }

    background: Item {
        GlassPlate {
            objectName: "plate"
            anchors.fill: parent
            radius: 12
            fill: Theme.ultraThinMaterial
            shadowColor: toggle.isOn ? Theme.opacity(Theme.green, 0.3) : Theme.opacity(Theme.black, 0.1)
            shadowRadius: 4
            shadowY: 2
        }
        Rectangle {
            objectName: "tint"
            anchors.fill: parent
            radius: 12
            color: toggle.isOn ? Theme.opacity(Theme.green, 0.1) : Theme.clear
            antialiasing: true
        }
    }
    GlassOutline {
        objectName: "outline"
        radius: 12
        strokeColor: toggle.outlineColor
        strokeWidth: 1
    }
    FocusRing { cornerRadius: 12 }
}
