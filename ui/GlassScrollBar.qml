// The thin scroll handle of the glass look, for a Flickable's vertical edge: always shown while
// the content is taller than the view (so the user sees there is more), faint and thin otherwise.
import QtQuick
import QtQuick.Templates as T

T.ScrollBar {
    id: bar
    // the Flickable the bar scrolls
    property Flickable view
    policy: view && view.contentHeight > view.height ? T.ScrollBar.AlwaysOn : T.ScrollBar.AsNeeded
    implicitWidth: 8
    padding: 1
    contentItem: Rectangle {
        implicitWidth: 6
        radius: 3
        color: Theme.opacity(Theme.ink, bar.pressed ? 0.45 : 0.28)
        opacity: bar.policy === T.ScrollBar.AlwaysOn || bar.active ? 1 : 0
    }
}
