// A plate: a rounded rectangle behind padded content, exactly as large as that content, filled
// with a material or colour (or a gradient) and optionally casting a shadow.
import QtQuick

Item {
    id: plate

    property real radius: 12
    property color fill: Theme.thinMaterial
    property Gradient gradient: null
    property alias shadowColor: shadow.color
    property alias shadowRadius: shadow.blur
    property alias shadowX: shadow.offsetX
    property alias shadowY: shadow.offsetY

    GlassShadow {
        id: shadow
        anchors.fill: parent
        cornerRadius: plate.radius
    }
    Rectangle {
        objectName: "plateFill"
        anchors.fill: parent
        radius: plate.radius
        color: plate.fill
        gradient: plate.gradient
        antialiasing: true
    }
}
