// Says what this build was made without (a missing or invalid key) and where to read how to
// build with it: a warning line on a glass plate, shown only when there is something to say.
// The text comes from the shell (BuildKeys' notice) and is shown as plain text.
import QtQuick
import QtQuick.Layouts

Item {
    id: notice

    property string text: ""

    visible: text.length > 0
    // the text wraps to the width the layout gives; the height follows its lines
    implicitWidth: 240
    implicitHeight: visible ? Math.max(icon.implicitHeight, label.implicitHeight) + 16 : 0
    Layout.fillWidth: true
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    GlassPlate {
        anchors.fill: parent
        radius: 12
        fill: Theme.opacity(Theme.orange, 0.12)
        shadowColor: Theme.opacity(Theme.black, 0.08)
        shadowRadius: 3
        shadowY: 1
    }
    SymbolIcon {
        id: icon
        x: 12
        y: 9
        name: "exclamationmark.triangle.fill"
        size: 12
        color: Theme.orange
    }
    Text {
        id: label
        objectName: "noticeText"
        x: icon.x + icon.width + 8
        y: 8
        width: notice.width - x - 12
        text: notice.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pointSize: Theme.caption2
        color: Theme.primary
    }
    GlassOutline { radius: 12; strokeColor: Theme.opacity(Theme.orange, 0.35) }
}
