// The indeterminate progress indicator: twelve spokes whose brightness runs round the circle.
import QtQuick
import QtQuick.Templates as T

T.BusyIndicator {
    id: control

    implicitWidth: 24
    implicitHeight: 24
    Accessible.role: Accessible.Indicator
    Accessible.name: "Loading"

    contentItem: Item {
        id: wheel
        property int lead: 0
        Repeater {
            model: 12
            Rectangle {
                required property int index
                x: wheel.width / 2 - width / 2
                y: 0
                width: Math.max(1.5, wheel.width * 0.09)
                height: wheel.height * 0.28
                radius: width / 2
                color: Theme.secondary
                opacity: 0.2 + 0.8 * (((index - wheel.lead + 12) % 12) / 11)
                transform: Rotation {
                    origin.x: width / 2
                    origin.y: wheel.height / 2
                    angle: index * 30
                }
            }
        }
        Timer {
            interval: 80
            repeat: true
            running: control.running && control.visible
            onTriggered: wheel.lead = (wheel.lead + 1) % 12
        }
    }
}
