// Sets any content on a glass plate: the content, padded 16 left and right and 12 top and
// bottom, on a thin-material plate of radius 12 with a soft shadow, under a white outline. The
// content is the card's single child; it fills the padded area, and the card takes its size
// from the content's (an empty card is 32 × 24: the padding alone).
import QtQuick

Item {
    id: card

    default property alias content: body.data
    readonly property real horizontalPadding: 16
    readonly property real verticalPadding: 12

    implicitWidth: body.implicitWidth + 2 * horizontalPadding
    implicitHeight: body.implicitHeight + 2 * verticalPadding

    GlassPlate {
        objectName: "plate"
        anchors.fill: parent
        radius: 12
        fill: Theme.thinMaterial
        shadowColor: Theme.opacity(Theme.black, 0.1)
        shadowRadius: 8
        shadowY: 4
    }
    Item {
        id: body
        readonly property Item item: children.length > 0 ? children[0] : null
        x: card.horizontalPadding
        y: card.verticalPadding
        width: Math.max(0, card.width - 2 * card.horizontalPadding)
        height: Math.max(0, card.height - 2 * card.verticalPadding)
        implicitWidth: item ? item.implicitWidth : 0
        implicitHeight: item ? item.implicitHeight : 0
        onItemChanged: {
            if (!item)
                return
            item.x = 0
            item.y = 0
            item.width = Qt.binding(function () { return body.width })
            item.height = Qt.binding(function () { return body.height })
        }
    }
    GlassOutline {
        objectName: "outline"
        radius: 12
        strokeColor: Theme.opacity(Theme.white, 0.2)
        strokeWidth: 1
    }
}
