// A small secondary button in the glass style ("Sign Out", "Clear Events", "Grant"): the label
// in caption, medium weight, primary colour (a custom contentItem may colour itself), padded
// 12 left and right and 6 top and bottom, on a thin-material plate of radius 8 that alone
// shrinks to 95 % while pressed, under a white 30 % outline. Pressing animates over 0.1 s.
import QtQuick
import QtQuick.Templates as T

T.Button {
    id: control

    font.pointSize: Theme.caption
    font.weight: Font.Medium
    leftPadding: 12
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.name: text

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        color: Theme.primary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Item {
        implicitWidth: 0
        implicitHeight: 0
        GlassPlate {
            objectName: "plate"
            anchors.fill: parent
            radius: 8
            fill: Theme.thinMaterial
            scale: control.down ? 0.95 : 1.0
            Behavior on scale {
                NumberAnimation { duration: Theme.pressDuration; easing.type: Easing.InOutQuad }
            }
        }
    }

    GlassOutline {
        objectName: "outline"
        radius: 8
        strokeColor: Theme.opacity(Theme.white, 0.3)
        strokeWidth: 1
    }
    FocusRing { cornerRadius: 8 }
}
