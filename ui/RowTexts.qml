// The text column of a settings or permission row: the title in subheadline, medium weight,
// primary colour, over the description in caption, secondary colour. It takes the row's free
// width (the flexible space after it) and wraps long texts.
import QtQuick
import QtQuick.Layouts

ColumnLayout {
    id: texts
    property string title
    property string description

    spacing: 2
    Layout.fillWidth: true
    Layout.alignment: Qt.AlignVCenter

    Text {
        textFormat: Text.PlainText
        objectName: "title"
        text: texts.title
        font.pointSize: Theme.subheadline
        font.weight: Font.Medium
        color: Theme.primary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Text {
        textFormat: Text.PlainText
        objectName: "description"
        text: texts.description
        font.pointSize: Theme.caption
        color: Theme.secondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
