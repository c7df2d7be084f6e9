// One trigger keyword: a bullet, the keyword in apostrophes on a small chip (blue on blue 10 %
// when highlighted, primary on gray 10 % otherwise), and "→ " with what it does.
import QtQuick
import QtQuick.Layouts

RowLayout {
    id: row

    property string command
    property string description
    property bool isHighlighted: false

    spacing: 8
    Accessible.role: Accessible.StaticText
    Accessible.name: row.command + ": " + row.description

    Text {
        textFormat: Text.PlainText
        text: "\u2022"
        font.pointSize: Theme.body
        color: Theme.secondary
    }
    Text {
        textFormat: Text.PlainText
        objectName: "chip"
        text: "'" + row.command + "'"
        font.pointSize: Theme.caption
        font.weight: Font.DemiBold
        color: row.isHighlighted ? Theme.blue : Theme.primary
        leftPadding: 6
        rightPadding: 6
        topPadding: 1
        bottomPadding: 1
        Rectangle {
            objectName: "chipFill"
            anchors.fill: parent
            z: -1
            radius: 4
            color: row.isHighlighted ? Theme.opacity(Theme.blue, 0.1) : Theme.opacity(Theme.gray, 0.1)
            antialiasing: true
        }
    }
    Text {
        textFormat: Text.PlainText
        objectName: "description"
        text: "\u2192 " + row.description
        font.pointSize: Theme.caption
        color: Theme.secondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
