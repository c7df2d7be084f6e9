// Shows which control has keyboard focus (after Tab or an arrow key, not after a click), so the
// glass controls can be used without a pointer.
import QtQuick

Rectangle {
    property Item control: parent
    property real cornerRadius: 12

    anchors.fill: parent
    anchors.margins: -3
    z: 3
    visible: control && control.visualFocus === true
    color: "transparent"
    border.color: Theme.opacity(Theme.blue, 0.6)
    border.width: 2
    radius: cornerRadius + 3
    antialiasing: true
}
