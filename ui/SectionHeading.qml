// A section title of the main window, in title2, semibold.
import QtQuick

Text {
    textFormat: Text.PlainText
    font.pointSize: Theme.title2
    font.weight: Font.DemiBold
    color: Theme.primary
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
