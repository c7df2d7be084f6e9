// A one-pixel separator line across its layout, on a faint white backing.
import QtQuick
import QtQuick.Layouts

Rectangle {
    // opacity of the white backing: 0.2 between permissions, 0.1 between events
    property real strength: 0.1

    implicitHeight: 1
    Layout.fillWidth: true
    color: Theme.opacity(Theme.white, strength)
    Accessible.role: Accessible.Separator
    Rectangle {
        anchors.fill: parent
        color: Theme.opacity(Theme.black, 0.1)
    }
}
