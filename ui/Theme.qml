// The shared vocabulary of the glass look: system colours, the two materials, text styles and
// the symbol font. Every view and row takes its colours and sizes from here.
pragma Singleton
import QtQuick

QtObject {
    // System colours (light appearance).
    readonly property color black: "#000000"
    readonly property color white: "#ffffff"
    readonly property color blue: "#007aff"
    readonly property color green: "#28b14c"
    readonly property color red: "#ff3b30"
    readonly property color orange: "#ff9500"
    readonly property color gray: "#8e8e93"
    readonly property color primary: "#1d1d1f"
    readonly property color secondary: Qt.rgba(60 / 255, 60 / 255, 67 / 255, 0.62)
    readonly property color clear: "transparent"

    // A colour at the given opacity, as in "white 20%".
    function opacity(colour, alpha) {
        return Qt.rgba(colour.r, colour.g, colour.b, alpha)
    }

    // What lies behind a window's glass. Without a compositor the desktop does not show through,
    // so the windows paint a soft backdrop of their own and lay the materials over it.
    readonly property Gradient backdrop: Gradient {
        GradientStop { position: 0.0; color: "#e8edf6" }
        GradientStop { position: 1.0; color: "#dde2ee" }
    }
    // The two lightest translucent materials; thin is the lighter (more opaque) one.
    readonly property color thinMaterial: Qt.rgba(1, 1, 1, 0.62)
    readonly property color ultraThinMaterial: Qt.rgba(1, 1, 1, 0.36)

    // Text styles, in pixels.
    readonly property int title: 22
    readonly property int title2: 17
    readonly property int title3: 15
    readonly property int headline: 13
    readonly property int body: 13
    readonly property int subheadline: 12
    readonly property int caption: 11
    readonly property int caption2: 10

    readonly property string monospaceFamily: "DejaVu Sans Mono"
    // Symbols come from Font Awesome (Debian's fonts-font-awesome); see SymbolIcon.
    readonly property string symbolFamily: "FontAwesome"

    // Every change of a button's pressed state animates over this long, ease in and out.
    readonly property int pressDuration: 100
}
