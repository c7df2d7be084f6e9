// Shown while the desktop's accessibility service is off: one sentence on why Vireot needs it
// and one button that turns it on. Turning it on is desktop-wide and lasting, so it only ever
// happens on this press; the notice goes away once the service is on.
import QtQuick
import QtQuick.Layouts

Item {
    id: notice

    property QtObject keyboardMonitor
    readonly property string reason: "Vireot uses the desktop's accessibility service to recognise password fields "
                                     + "and never read what you type into them; turning it on is a lasting, "
                                     + "desktop-wide setting."

    visible: keyboardMonitor ? keyboardMonitor.accessibilityServiceOff === true : false
    implicitWidth: 240
    implicitHeight: visible ? Math.max(label.implicitHeight, button.implicitHeight) + 16 : 0
    Layout.fillWidth: true
    Accessible.role: Accessible.AlertMessage
    Accessible.name: reason

    GlassPlate {
        anchors.fill: parent
        radius: 12
        fill: Theme.opacity(Theme.orange, 0.12)
        shadowColor: Theme.opacity(Theme.black, 0.08)
        shadowRadius: 3
        shadowY: 1
    }
    SymbolIcon {
        id: icon
        x: 12
        y: 9
        name: "accessibility"
        size: 12
        color: Theme.orange
    }
    Text {
        id: label
        objectName: "accessibilityReason"
        x: icon.x + icon.width + 8
        anchors.verticalCenter: parent.verticalCenter
        width: button.x - x - 8
        text: notice.reason
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pointSize: Theme.caption2
        color: Theme.primary
    }
    GlassButtonStyle {
        id: button
        objectName: "turnOnAccessibilityButton"
        x: notice.width - width - 8
        anchors.verticalCenter: parent.verticalCenter
        text: "Turn On Accessibility"
        Accessible.name: text
        onClicked: notice.keyboardMonitor.turnOnAccessibilityService()
    }
    GlassOutline { radius: 12; strokeColor: Theme.opacity(Theme.orange, 0.35) }
}
