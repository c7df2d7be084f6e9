// A text field in the glass style: the field as the toolkit draws it (font, colour,
// placeholder), padded 16 left and right and 12 top and bottom, on an ultra-thin plate of
// radius 12 with a faint shadow, under a white 40 % outline of width 1.5. No focused, pressed
// or error look of its own: the blinking cursor shows where typing goes.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

T.TextField {
    id: control

    font.pointSize: Theme.body
    color: Theme.primary
    placeholderTextColor: Theme.secondary
    selectionColor: Theme.opacity(Theme.blue, 0.35)
    selectedTextColor: Theme.primary
    verticalAlignment: TextInput.AlignVCenter
    leftPadding: 16
    rightPadding: 16
    topPadding: 12
    bottomPadding: 12
    implicitWidth: Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(contentHeight, placeholder.implicitHeight) + topPadding + bottomPadding
    Layout.fillWidth: true
    selectByMouse: true
    activeFocusOnTab: true
    Accessible.name: placeholderText

    Text {
        id: placeholder
        textFormat: Text.PlainText
        x: control.leftPadding
        y: control.topPadding
        width: control.width - control.leftPadding - control.rightPadding
        height: control.height - control.topPadding - control.bottomPadding
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        elide: Text.ElideRight
        visible: !control.length && !control.preeditText
        Accessible.ignored: true
    }

    background: GlassPlate {
        objectName: "plate"
        radius: 12
        fill: Theme.ultraThinMaterial
        shadowColor: Theme.opacity(Theme.black, 0.05)
        shadowRadius: 2
        shadowY: 1
    }
    GlassOutline {
        objectName: "outline"
        radius: 12
        strokeColor: Theme.opacity(Theme.white, 0.4)
        strokeWidth: 1.5
    }
}
