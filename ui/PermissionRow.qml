// A permission and its state: the leading symbol green when granted and orange when not, the
// title over why it is needed, and at the trailing edge a green check, or an orange triangle
// with a "Grant" button that runs `action`. A granted row has no button at all.
import QtQuick
import QtQuick.Layouts

RowLayout {
    id: row

    property string title
    property string description
    property bool status: false
    property string icon
    // run on the main thread each time the user presses "Grant"
    property var action: function () {}

    spacing: 12

    SymbolIcon {
        objectName: "icon"
        name: row.icon
        size: 20
        color: row.status ? Theme.green : Theme.orange
        Layout.preferredWidth: 24
        Layout.alignment: Qt.AlignVCenter
    }
    RowTexts {
        title: row.title
        description: row.description
        Accessible.role: Accessible.StaticText
        Accessible.name: row.title + ": " + (row.status ? "granted" : "not granted") + ". " + row.description
    }
    RowLayout {
        spacing: 8
        Layout.alignment: Qt.AlignVCenter
        SymbolIcon {
            objectName: "statusSymbol"
            name: row.status ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
            size: 16
            color: row.status ? Theme.green : Theme.orange
        }
        Loader {
            objectName: "grantSlot"
            active: !row.status
            visible: active
            sourceComponent: GlassButtonStyle {
                objectName: "grantButton"
                text: "Grant"
                Accessible.name: "Grant " + row.title
                onClicked: row.action()
            }
        }
    }
}
