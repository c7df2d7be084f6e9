// A system symbol by name, drawn from Font Awesome (and, for the few it lacks, DejaVu Sans)
// with glyphs that read the same: a check in a filled circle, an info circle, a warning
// triangle, a power sign, a book, a clock with a returning arrow, a display, the accessibility
// figure, a keyboard in a filled circle, a keyboard, arrows pointing up and right. An unknown name
// draws nothing.
import QtQuick

Item {
    id: icon

    property string name
    // the symbol's point size in the system font
    property real size: 14
    property color color: Theme.primary

    // glyph, font family, rotation, and an optional white mark laid over a filled shape
    readonly property var symbols: ({
        "checkmark.circle.fill": { glyph: "\uf058" },
        "info.circle.fill": { glyph: "\uf05a" },
        "exclamationmark.triangle.fill": { glyph: "\uf071" },
        "circle": { glyph: "\uf1db" },
        "power": { glyph: "\uf011" },
        "text.book.closed": { glyph: "\uf02d" },
        "clock.arrow.circlepath": { glyph: "\uf1da" },
        "display": { glyph: "\uf108" },
        "accessibility": { glyph: "\uf29a" },
        "command.circle.fill": { glyph: "\uf111", mark: "\u2328" },
        "keyboard": { glyph: "\uf11c" },
        "arrow.up.right.circle": { glyph: "\uf18e", rotation: -45 },
        "arrow.up.right": { glyph: "\u2197", family: "DejaVu Sans" }
    })
    readonly property var symbol: symbols[name] || null

    implicitWidth: Math.ceil(Math.max(glyph.implicitWidth, glyph.implicitHeight * 0.8))
    implicitHeight: Math.ceil(glyph.implicitHeight)
    Accessible.ignored: true

    Text {
        id: glyph
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: icon.symbol ? icon.symbol.glyph : ""
        font.family: icon.symbol && icon.symbol.family ? icon.symbol.family : Theme.symbolFamily
        font.pixelSize: icon.size
        color: icon.color
        rotation: icon.symbol && icon.symbol.rotation ? icon.symbol.rotation : 0
    }
    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        visible: !!(icon.symbol && icon.symbol.mark)
        text: icon.symbol && icon.symbol.mark ? icon.symbol.mark : ""
        font.family: "DejaVu Sans"
        font.pixelSize: icon.size * 0.62
        font.bold: true
        color: "white"
    }
}
