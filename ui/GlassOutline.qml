// An outline: the plate's rounded rectangle stroked with the given colour and width, drawn over
// the padded content.
import QtQuick

Rectangle {
    property color strokeColor: Theme.opacity(Theme.white, 0.2)
    property real strokeWidth: 1

    anchors.fill: parent
    z: 2
    color: "transparent"
    border.color: strokeColor
    border.width: strokeWidth
    antialiasing: true
}
