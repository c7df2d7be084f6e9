// A setting with its status: the leading symbol and the trailing status symbol both in the
// status colour (success green with a check, info blue with an info circle, warning orange with
// a triangle), and the title over one line of description.
import QtQuick
import QtQuick.Layouts

RowLayout {
    id: row

    enum SettingsStatus { Success, Info, Warning }

    property string title
    property string description
    property string icon
    property int status: SettingsRow.Info

    readonly property color statusColor: status === SettingsRow.Success ? Theme.green
                                       : status === SettingsRow.Warning ? Theme.orange
                                       : Theme.blue
    readonly property string statusSymbol: status === SettingsRow.Success ? "checkmark.circle.fill"
                                         : status === SettingsRow.Warning ? "exclamationmark.triangle.fill"
                                         : "info.circle.fill"

    spacing: 12
    Accessible.role: Accessible.StaticText
    Accessible.name: row.title + ": " + row.description

    SymbolIcon {
        objectName: "icon"
        name: row.icon
        size: 18
        color: row.statusColor
        Layout.preferredWidth: 24
        Layout.alignment: Qt.AlignVCenter
    }
    RowTexts {
        title: row.title
        description: row.description
    }
    SymbolIcon {
        objectName: "statusSymbol"
        name: row.statusSymbol
        size: 14
        color: row.statusColor
        Layout.alignment: Qt.AlignVCenter
    }
}
