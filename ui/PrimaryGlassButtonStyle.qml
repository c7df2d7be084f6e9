// The full-width call to action of the sign-in panel: the label in subheadline, semibold,
// white, padded 24 left and right and 12 top and bottom, stretched to the width its container
// offers, on a blue gradient plate of radius 12 casting a blue 30 % shadow. While pressed the
// plate and its shadow shrink to 96 % (the label does not), animated over 0.1 s. No outline.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

T.Button {
    id: control

    font.pointSize: Theme.subheadline
    font.weight: Font.DemiBold
    leftPadding: 24
    rightPadding: 24
    topPadding: 12
    bottomPadding: 12
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    Layout.fillWidth: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: text

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        color: Theme.white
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
            radius: 12
            // the system blue's standard gradient: a touch lighter at the top
            gradient: Gradient {
                GradientStop { position: 0.0; color: Qt.lighter(Theme.blue, 1.18) }
                GradientStop { position: 1.0; color: Theme.blue }
            }
            shadowColor: Theme.opacity(Theme.blue, 0.3)
            shadowRadius: 4
            shadowY: 2
            // a disabled button's plate is dimmed, as the toolkit dims disabled controls
            opacity: control.enabled ? 1.0 : 0.45
            scale: control.down ? 0.96 : 1.0
            Behavior on scale {
                NumberAnimation { duration: Theme.pressDuration; easing.type: Easing.InOutQuad }
            }
        }
    }
    FocusRing { cornerRadius: 12 }
}
