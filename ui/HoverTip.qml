// A tooltip that appears while the pointer rests on its control.
import QtQuick
import QtQuick.Templates as T

T.ToolTip {
    id: tip

    property bool shown: false

    visible: shown && text.length > 0
    delay: 600
    timeout: -1
    y: -implicitHeight - 4
    padding: 6
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    closePolicy: T.Popup.NoAutoClose

    contentItem: Text {
        textFormat: Text.PlainText
        text: tip.text
        font.pointSize: Theme.caption
        color: Theme.primary
    }
    background: Rectangle {
        radius: 6
        color: Theme.tipBackground
        border.color: Theme.opacity(Theme.black, 0.15)
    }
}
