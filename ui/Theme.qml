// The shared vocabulary of the glass look: system colours, the two materials, text styles and
// the symbol font, in the desktop's light or dark appearance. Every view and row takes its
// colours and sizes from here.
pragma Singleton
import QtQuick
// the module by name, for its C++ types (Appearance): views may be loaded by address alone
import Vireot.UI

QtObject {
    // The desktop asks for dark windows (its colour scheme, or else its palette).
    readonly property bool dark: Appearance.dark

    // System colours.
    readonly property color black: "#000000"
    readonly property color white: "#ffffff"
    readonly property color blue: dark ? "#0a84ff" : "#007aff"
    readonly property color green: dark ? "#30d158" : "#28b14c"
    readonly property color red: dark ? "#ff453a" : "#ff3b30"
    readonly property color orange: dark ? "#ff9f0a" : "#ff9500"
    readonly property color gray: "#8e8e93"
    readonly property color primary: dark ? "#f5f5f7" : "#1d1d1f"
    readonly property color secondary: dark ? Qt.rgba(235 / 255, 235 / 255, 245 / 255, 0.62)
                                            : Qt.rgba(60 / 255, 60 / 255, 67 / 255, 0.62)
    readonly property color clear: "transparent"
    // The ink of thin marks drawn over the materials (scroll handles): the text's colour.
    readonly property color ink: dark ? white : black
    // A tooltip's plate.
    readonly property color tipBackground: dark ? "#3a3a3c" : "#f7f7f9"

    // A colour at the given opacity, as in "white 20%".
    function opacity(colour, alpha) {
        return Qt.rgba(colour.r, colour.g, colour.b, alpha)
    }

    // What lies behind a window's glass. Without a compositor the desktop does not show through,
    // so the windows paint a soft backdrop of their own and lay the materials over it.
    readonly property Gradient backdrop: dark ? darkBackdrop : lightBackdrop
    readonly property Gradient lightBackdrop: Gradient {
        GradientStop { position: 0.0; color: "#e8edf6" }
        GradientStop { position: 1.0; color: "#dde2ee" }
    }
    readonly property Gradient darkBackdrop: Gradient {
        GradientStop { position: 0.0; color: "#23283a" }
        GradientStop { position: 1.0; color: "#1a1d2a" }
    }
    // The two lightest translucent materials; thin is the lighter (more opaque) one.
    readonly property color thinMaterial: dark ? Qt.rgba(58 / 255, 58 / 255, 66 / 255, 0.62) : Qt.rgba(1, 1, 1, 0.62)
    readonly property color ultraThinMaterial: dark ? Qt.rgba(44 / 255, 44 / 255, 52 / 255, 0.36) : Qt.rgba(1, 1, 1, 0.36)

    // Text styles, in points: they follow the desktop's font resolution as its own text does.
    readonly property real title: 16.5
    readonly property real title2: 12.75
    readonly property real title3: 11.25
    readonly property real headline: 9.75
    readonly property real body: 9.75
    readonly property real subheadline: 9
    readonly property real caption: 8.25
    readonly property real caption2: 7.5

    readonly property string monospaceFamily: "DejaVu Sans Mono"
    // Symbols come from Font Awesome (Debian's fonts-font-awesome); see SymbolIcon.
    readonly property string symbolFamily: "FontAwesome"

    // Every change of a button's pressed state animates over this long, ease in and out.
    readonly property int pressDuration: 100
}
