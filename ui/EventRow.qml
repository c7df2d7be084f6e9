// One line of the activity log: "#" and the position counted from 1 in a 30-wide right-aligned
// box, the message (wrapping, no line limit) over its time since the event before, and a dot
// coloured by the event's type.
import QtQuick
import QtQuick.Layouts
import Vireot.Engine

RowLayout {
    id: row

    // {message, type, formattedTimeDelta}: an EventLogger event (a list delegate's model)
    property var event
    // the event's position in the list, counted from 0
    property int index

    readonly property int eventType: event ? event.type : EventLogger.Info
    readonly property color dotColor: eventType === EventLogger.Success ? Theme.green
                                    : eventType === EventLogger.Error ? Theme.red
                                    : eventType === EventLogger.Warning ? Theme.orange
                                    : Theme.blue

    spacing: 8
    Layout.topMargin: 2
    Layout.bottomMargin: 2
    Accessible.role: Accessible.ListItem
    Accessible.name: number.text + " " + message.text + ", " + delta.text

    Text {
        id: number
        textFormat: Text.PlainText
        objectName: "number"
        text: "#" + (row.index + 1)
        font.family: Theme.monospaceFamily
        font.pointSize: Theme.caption2
        color: Theme.blue
        horizontalAlignment: Text.AlignRight
        verticalAlignment: Text.AlignVCenter
        Layout.preferredWidth: 30
        Layout.alignment: Qt.AlignVCenter
    }
    ColumnLayout {
        spacing: 2
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        Text {
            id: message
            textFormat: Text.PlainText
            objectName: "message"
            text: row.event ? row.event.message : ""
            font.pointSize: Theme.caption
            color: Theme.primary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Text {
            id: delta
            textFormat: Text.PlainText
            objectName: "timeDelta"
            text: row.event ? row.event.formattedTimeDelta : ""
            font.pointSize: Theme.caption2
            color: Theme.secondary
            Layout.fillWidth: true
        }
    }
    Rectangle {
        objectName: "dot"
        implicitWidth: 6
        implicitHeight: 6
        radius: 3
        color: row.dotColor
        antialiasing: true
        Layout.alignment: Qt.AlignVCenter
    }
}
