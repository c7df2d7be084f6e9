// The activity log in a fixed-height scrolling area: one EventRow per event, newest first and
// numbered from #1, a divider between neighbours, and the empty state while the log is empty.
// Rows are built lazily as they scroll into view.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

Item {
    id: area

    // the EventLogger whose events are listed
    property QtObject logger
    readonly property alias list: list

    ListView {
        id: list
        objectName: "events"
        anchors.fill: parent
        clip: true
        model: area.logger
        spacing: 8
        topMargin: 4
        bottomMargin: 4
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: count > 0
        keyNavigationEnabled: true
        // The keyboard comes in at the topmost entry in view: the current one may have scrolled
        // away (the newest events push it down).
        onActiveFocusChanged: {
            if (!activeFocus)
                return
            const top = indexAt(width / 2, contentY + topMargin + 1)
            if (top >= 0 && top !== currentIndex)
                currentIndex = top
        }
        Accessible.role: Accessible.List
        Accessible.name: "Recent Events"

        // the entry the arrow keys are on, while the list has the keyboard
        highlight: Rectangle {
            radius: 6
            color: Theme.opacity(Theme.blue, 0.08)
            visible: list.activeFocus
        }
        highlightMoveDuration: 0

        delegate: ColumnLayout {
            id: entry
            objectName: "eventEntry"
            required property var model
            required property int index
            width: ListView.view.width - scrollBar.width
            spacing: 8
            Accessible.role: Accessible.ListItem
            Accessible.name: row.Accessible.name
            EventRow {
                id: row
                objectName: "eventRow"
                event: entry.model
                index: entry.index
                Layout.fillWidth: true
            }
            Divider {
                objectName: "eventDivider"
                strength: 0.1
                visible: entry.index < list.count - 1
            }
        }

        T.ScrollBar.vertical: GlassScrollBar {
            id: scrollBar
            view: list
        }
    }

    ColumnLayout {
        objectName: "emptyState"
        visible: list.count === 0
        width: area.width
        y: 20
        spacing: 8
        SymbolIcon {
            name: "clock.arrow.circlepath"
            size: 24
            color: Theme.secondary
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            textFormat: Text.PlainText
            text: "No events yet"
            font.pointSize: Theme.subheadline
            color: Theme.secondary
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            textFormat: Text.PlainText
            text: "Start monitoring to see keyboard events"
            font.pointSize: Theme.caption
            color: Theme.secondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
