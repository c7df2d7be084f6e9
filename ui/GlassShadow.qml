// A soft shadow behind a rounded plate: colour, blur radius and offset. Layers of rounded
// rectangles, each a little larger and carrying a share of the colour's opacity, stand in for a
// Gaussian blur (the software renderer has no shader effects).
import QtQuick

Item {
    id: shadow

    property color color: "transparent"
    property real blur: 4
    property real offsetX: 0
    property real offsetY: 0
    property real cornerRadius: 12

    readonly property int layers: Math.max(1, Math.round(blur))

    visible: color.a > 0
    Repeater {
        model: shadow.visible ? shadow.layers : 0
        Rectangle {
            required property int index
            // from half the blur inside the plate's edge to the full blur outside it
            readonly property real spread: shadow.blur * ((index + 0.5) / shadow.layers * 1.5 - 0.5)
            x: shadow.offsetX - spread
            y: shadow.offsetY - spread
            width: Math.max(0, shadow.width + 2 * spread)
            height: Math.max(0, shadow.height + 2 * spread)
            radius: Math.max(0, shadow.cornerRadius + spread)
            color: Qt.rgba(shadow.color.r, shadow.color.g, shadow.color.b, shadow.color.a / shadow.layers)
            antialiasing: true
        }
    }
}
